// The record's layout: one JSON document about the run, for a fleet to
// collect (--record FILE, or - for standard output). Its writer is a pure
// function over the run's facts, async-signal-safe, so that a stop can write
// it; its fields are listed in the manual page, and "record" numbers their
// version.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/number_text.h"
#include "report/coherence_wrong.h"
#include "report/copy_wrong.h"
#include "report/machine_reading.h"
#include "report/processor_reading.h"
#include "stretch/worker_stretch.h"
#include "system/platform.h"

// The version of the record's fields, raised when one changes its meaning.
enum { record_version = 5 };

// A group of processors that shared lines: its distance, and the set's
// positions of its members, at most most_sharing_fact_members.
enum { most_sharing_fact_members = 8 };
struct sharing_fact {
    const char* distance;
    const int* members;
    int count;
};

// A cache level as the copy check sized its buffers.
struct copy_level_fact {
    int level;
    long long cache_bytes;
    bool told;  // by the system; else a default
    int sharers;
    long long buffer_bytes;
};

// What is known as the run starts.
struct record_facts {
    const char* version;  // vecload's
    int argc;
    const char* const* argv;
    long long start_utc;  // seconds since 1970-01-01 00:00 UTC
    bool full;
    const char* unit;  // its title: "SSE", "AVX-512"
    int chains;        // of the first kind's stretch
    int lanes;
    full_kinds kinds;  // the full unit's stretches in turn; none for the default chain
    int workers;
    bool pinned;
    long long each_ms;            // --each's time on each processor, or 0
    double load_cpus;             // what --load asks for, or 0
    bool coherence;               // the check between processors ran
    const sharing_fact* sharing;  // the groups that shared lines
    int sharing_count;
    bool copy;                       // the copy check ran
    copy_level_fact copy_levels[3];  // the first worker's buffers, level by level
    int copy_level_count;
    const char* copy_source;  // what told the caches' sizes: "sysfs", "Windows", "CPUID"
    long long copy_memory;    // what every worker's buffers take together, in bytes
    processor_model model;
    machine_name name;  // the host's, and its kernel's release
};

// A wrong lane as the worker saw it, its numbers written out beforehand.
struct kept_wrong_lane {
    long long elapsed_ms;  // into the run
    processor_number began;
    processor_number checked;
    value_kind kind;
    int chain;
    int lane;
    char value[float_text_size];  // as write_lane_number writes it, or null where it is not a JSON number
    char due[float_text_size];
    std::uint64_t value_bits;
    std::uint64_t due_bits;
    long long clock_khz;  // of the processor it failed on, as last measured there; 0: unknown
    bool has_temperature;
    long long millicelsius;  // of its package, or the machine's, then
};

// How the run ended.
struct record_end {
    long long elapsed_ms;
    int exit_status;
    bool stopped;                  // by a stop request, not at the end of its time
    unsigned long long checks;     // as the summing-up line has them, from the same reading
    unsigned long long failed;     // checks that found a wrong result
    processor_reading processors;  // the set and its counts at that reading
    machine_reading machine;       // the packages' temperatures and power over the run
    const kept_wrong_lane* lanes;  // the first wrong lanes, in the order they were kept
    int lane_count;
    unsigned long long lanes_not_kept;
    const coherence_wrong* shared;  // the first wrong shared values, likewise
    const long long* shared_ms;     // when each was read, into the run
    int shared_count;
    unsigned long long shared_not_kept;
    const copy_wrong* copies;  // the first wrong copied words, likewise
    const long long* copy_ms;
    int copy_count;
    unsigned long long copies_not_kept;
};

// The record, one line with its newline, into `text` (cut short to fit
// `size`). Returns its length. Async-signal-safe.
size_t format_record(char* text, size_t size, const record_facts& facts, const record_end& end);

// How many wrong lanes, and wrong shared values, the record keeps in full.
enum { kept_wrong_lanes = 16, kept_coherence_wrongs = 16, kept_copy_wrongs = 16 };
