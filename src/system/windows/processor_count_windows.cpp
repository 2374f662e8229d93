// The processor count on Windows: asks the system for the facts that
// settle_processor_count decides on. Every call may fail (older systems and
// wine lack some); a failed one leaves its fact unknown.
#include "system/platform.h"

#include <windows.h>

#include "system/windows/processor_facts_windows.h"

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
