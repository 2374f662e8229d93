#include "processor_facts_windows.h"

static int count_bits(unsigned long long mask)
{
    int count = 0;
    for (; mask != 0; mask &= mask - 1)
        ++count;
    return count;
}

// A job's rate is in cycles per 10,000 of the whole system's, so the limit
// is that share of the system's processors, rounded up; 0 for no limit. A
// weight shares the processors out but caps nothing, and a rate without the
// hard cap may be exceeded when processors are idle.
static int find_job_limit(unsigned long flags, unsigned long rate, int system_processors)
{
    if ((flags & job_cpu_rate_enable) == 0 || (flags & job_cpu_rate_weight_based) != 0)
        return 0;
    if ((flags & job_cpu_rate_min_max_rate) != 0)
        rate = (rate >> 16) & 0xffff;
    else if ((flags & job_cpu_rate_hard_cap) == 0)
        return 0;
    if (rate == 0 || rate >= 10000)
        return 0;
    const long long limit = (static_cast<long long>(rate) * system_processors + 9999) / 10000;
    return limit > 0 ? static_cast<int>(limit) : 1;
}

int settle_processor_count(const windows_processor_facts& facts)
{
    const int system = facts.active_in_all_groups > 0 ? facts.active_in_all_groups : facts.reported;
    int count = facts.reported;
    if (facts.process_groups > 1 && facts.active_in_all_groups > 0)
        count = facts.active_in_all_groups;
    else if (facts.affinity_mask != 0)
        count = count_bits(facts.affinity_mask);
    const int limit = find_job_limit(facts.job_rate_control_flags, facts.job_cpu_rate, system);
    if (limit > 0 && limit < count)
        count = limit;
    return count > 0 ? count : 1;
}
