// The processor count on Windows, decided from what the system says about
// the process: its processor groups, its affinity mask and the CPU rate
// limit of its job. A pure function over those facts, so that tests can give
// it any machine's; processors_windows.cpp asks the system for them.
#pragma once

#include "system/platform.h"

struct windows_processor_facts {
    int reported;                          // SYSTEM_INFO's dwNumberOfProcessors
    int process_groups;                    // groups the process's threads span; 0 when unknown
    int active_in_all_groups;              // processors active in every group; 0 when unknown
    unsigned long long affinity_mask;      // the process's affinity mask; 0 when unknown
    unsigned long job_rate_control_flags;  // the job's CPU rate control; 0 when there is none
    unsigned long job_cpu_rate;            // CpuRate, or MinRate in the low and MaxRate in the high 16 bits
};

// The job's CPU rate control flags, as the Windows API defines them.
enum : unsigned long {
    job_cpu_rate_enable = 0x1,
    job_cpu_rate_weight_based = 0x2,
    job_cpu_rate_hard_cap = 0x4,
    job_cpu_rate_min_max_rate = 0x10,
};

// The processors the process's threads may run on: all active processors
// where it spans more than one group, else those of its affinity mask,
// lowered to its job's CPU rate limit; what is unknown falls through to the
// next rule, and dwNumberOfProcessors to the last. At least 1.
int settle_processor_count(const windows_processor_facts& facts);

// The same limit, not rounded up: the job's CPU rate as the share of the
// system's processors that it is, where that is below the processors'.
// `quota` tells which of the two it is.
double settle_usable_cpus(const windows_processor_facts& facts, bool* quota);

// One processor relationship as GetLogicalProcessorInformationEx reports it,
// one for each group mask: `entry` counts the relationships of its kind in
// the order the system reports them.
enum windows_relation_kind : int { relation_core, relation_package, relation_cache };
struct windows_relation {
    windows_relation_kind kind;
    int entry;
    int group;
    unsigned long long mask;
    int level;        // a data or unified cache's; 0 for the others
    long long bytes;  // and its size
};

// The package, core and hardware thread of each of `count` places, whose
// processors are set, from the relationships: packages in the order
// reported, cores likewise within their package (Windows numbers neither),
// and the thread as the processor's place among its core's; its last-level
// cache as the highest level that holds it, level << 24 | its entry. A
// processor of group -1 is in group 0, the only one.
void place_windows_processors(const windows_relation* relations, int relation_count, processor_place* places,
                              int count);

// The first, second and last level of the data or unified caches that hold
// `processor`, from the relationships: each one's size, and its sharers as
// the processors of its mask.
processor_caches size_windows_caches(const windows_relation* relations, int relation_count, processor_number processor);

// Whether `processor` is active, from each group's active processors
// (`masks`, `groups` of them, as read_windows_active_masks reads them): 1
// or 0, -1 where its group is not told. A processor of group -1 is in group
// 0, the only one.
int find_active_processor(const unsigned long long* masks, int groups, processor_number processor);
