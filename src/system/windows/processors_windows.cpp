// The processor count on Windows: asks the system for the facts that
// settle_processor_count decides on; also which processors those are, where
// each sits (from the system's relations), and pinning to one. Every call may fail (older systems and
// wine lack some); a failed one leaves its fact unknown.
#include "system/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

#include "system/windows/processor_facts_windows.h"
#include "system/windows/system_relations_windows.h"

static windows_processor_facts read_facts()
{
    windows_processor_facts facts = {};
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    facts.reported = static_cast<int>(info.dwNumberOfProcessors);

    const HANDLE process = GetCurrentProcess();
    // A process whose threads span several groups gets "buffer too small"
    // with a one-entry buffer, and the count it needs.
    USHORT groups[1];
    USHORT group_count = 1;
    if (GetProcessGroupAffinity(process, &group_count, groups) || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        facts.process_groups = group_count;
    facts.active_in_all_groups = static_cast<int>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));

    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(process, &process_mask, &system_mask))
        facts.affinity_mask = process_mask;

    // A null handle asks about the job the process runs in.
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate = {};
    if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr)) {
        facts.job_rate_control_flags = rate.ControlFlags;
        facts.job_cpu_rate = rate.CpuRate;
    }
    return facts;
}

int count_processors()
{
    return settle_processor_count(read_facts());
}

usable_cpus measure_usable_cpus()
{
    bool quota = false;
    const double cpus = settle_usable_cpus(read_facts(), &quota);
    return {cpus, quota};
}

processor_number find_processor()
{
    PROCESSOR_NUMBER processor;
    GetCurrentProcessorNumberEx(&processor);
    // Only a machine of several groups needs the group to tell processors apart.
    const int group = GetActiveProcessorGroupCount() > 1 ? processor.Group : -1;
    return {group, processor.Number};
}

int list_usable_processors(processor_number* list, int size)
{
    // Numbered as find_processor numbers them: with the group only where
    // the machine has several.
    const WORD groups = GetActiveProcessorGroupCount();
    int count = 0;
    const auto add = [&](int group, int number) {
        if (count < size)
            list[count] = {groups > 1 ? group : -1, number};
        ++count;
    };
    const windows_processor_facts facts = read_facts();
    if (facts.process_groups > 1) {
        for (WORD group = 0; group < groups; ++group)
            for (DWORD number = 0; number < GetActiveProcessorCount(group); ++number)
                add(group, static_cast<int>(number));
        return count;
    }
    GROUP_AFFINITY affinity = {};
    if (!GetThreadGroupAffinity(GetCurrentThread(), &affinity))
        return 0;
    for (int number = 0; number < 64; ++number)
        if ((facts.affinity_mask >> number & 1) != 0)
            add(affinity.Group, number);
    return count;
}

bool pin_thread(processor_number processor)
{
    return processor.number >= 0 && processor.number < 64 && bind_thread_to(&processor, 1);
}

bool bind_thread_to(const processor_number* processors, int count)
{
    GROUP_AFFINITY affinity = {};
    for (int i = 0; i < count; ++i)
        if (processors[i].number >= 0 && processors[i].number < 64)
            affinity.Mask |= static_cast<KAFFINITY>(1) << processors[i].number;
    affinity.Group = static_cast<WORD>(count > 0 && processors[0].group > 0 ? processors[0].group : 0);
    return affinity.Mask != 0 && SetThreadGroupAffinity(GetCurrentThread(), &affinity, nullptr) != 0;
}

void read_presence_facts(const processor_number* processors, int count, presence_facts* facts)
{
    enum { most_groups = 64 };
    unsigned long long active[most_groups] = {};
    const int groups = read_windows_active_masks(active, most_groups);
    for (int i = 0; i < count; ++i) {
        facts[i] = {};
        facts[i].listed = find_active_processor(active, groups, processors[i]);
    }
}

bool read_thread_binding(thread_binding* binding)
{
    GROUP_AFFINITY affinity = {};
    if (GetThreadGroupAffinity(GetCurrentThread(), &affinity) == 0)
        return false;
    *binding = {};
    binding->words[0] = affinity.Mask;
    binding->group = affinity.Group;
    return true;
}

bool restore_thread_binding(const thread_binding& binding)
{
    GROUP_AFFINITY affinity = {};
    affinity.Mask = static_cast<KAFFINITY>(binding.words[0]);
    affinity.Group = static_cast<WORD>(binding.group);
    return SetThreadGroupAffinity(GetCurrentThread(), &affinity, nullptr) != 0;
}

void read_processor_places(processor_place* places, int count)
{
    for (int i = 0; i < count; ++i)
        places[i] = {.processor = places[i].processor};
    int made = 0;
    windows_relation* relations = read_windows_relations(&made);
    if (relations)
        place_windows_processors(relations, made, places, count);
    std::free(relations);
}
