#include "system/windows/processor_facts_windows.h"

static int count_bits(unsigned long long mask)
{
    int count = 0;
    for (; mask != 0; mask &= mask - 1)
        ++count;
    return count;
}

// A job's rate is in cycles per 10,000 of the whole system's; 0 for no
// limit. A weight shares the processors out but caps nothing, and a rate
// without the hard cap may be exceeded when processors are idle.
static unsigned long find_job_rate(unsigned long flags, unsigned long rate)
{
    if ((flags & job_cpu_rate_enable) == 0 || (flags & job_cpu_rate_weight_based) != 0)
        return 0;
    if ((flags & job_cpu_rate_min_max_rate) != 0)
        rate = (rate >> 16) & 0xffff;
    else if ((flags & job_cpu_rate_hard_cap) == 0)
        return 0;
    return rate < 10000 ? rate : 0;
}

static int count_system(const windows_processor_facts& facts)
{
    return facts.active_in_all_groups > 0 ? facts.active_in_all_groups : facts.reported;
}

// The processors the threads may run on, before the job's limit.
static int count_reachable(const windows_processor_facts& facts)
{
    int count = facts.reported;
    if (facts.process_groups > 1 && facts.active_in_all_groups > 0)
        count = facts.active_in_all_groups;
    else if (facts.affinity_mask != 0)
        count = count_bits(facts.affinity_mask);
    return count > 0 ? count : 1;
}

int settle_processor_count(const windows_processor_facts& facts)
{
    const int count = count_reachable(facts);
    const unsigned long rate = find_job_rate(facts.job_rate_control_flags, facts.job_cpu_rate);
    if (rate == 0)
        return count;
    // That share of the system's processors, rounded up, and at least one.
    const long long limit = (static_cast<long long>(rate) * count_system(facts) + 9999) / 10000;
    return limit < count ? static_cast<int>(limit > 0 ? limit : 1) : count;
}

double settle_usable_cpus(const windows_processor_facts& facts, bool* quota)
{
    const int count = count_reachable(facts);
    const unsigned long rate = find_job_rate(facts.job_rate_control_flags, facts.job_cpu_rate);
    const double limit = static_cast<double>(rate) * count_system(facts) / 10000;
    *quota = rate != 0 && limit < count;
    return *quota ? limit : count;
}

// Whether `relation`'s mask holds processor `number` of `group`.
static bool covers_processor(const windows_relation& relation, int group, int number)
{
    return relation.group == group && number >= 0 && number < 64 && (relation.mask >> number & 1) != 0;
}

// The relationship of a kind that holds the processor, or null.
static const windows_relation* find_relation(const windows_relation* relations, int count, windows_relation_kind kind,
                                             int group, int number)
{
    for (int i = 0; i < count; ++i)
        if (relations[i].kind == kind && covers_processor(relations[i], group, number))
            return &relations[i];
    return nullptr;
}

// The package of a core: that of its lowest processor.
static int find_core_package(const windows_relation* relations, int count, const windows_relation& core)
{
    int lowest = 0;
    while (lowest < 64 && (core.mask >> lowest & 1) == 0)
        ++lowest;
    const windows_relation* package = find_relation(relations, count, relation_package, core.group, lowest);
    return package ? package->entry : -1;
}

// The highest level of cache that holds the processor, as level << 24 | its
// entry; -1 where none does.
static int find_last_cache(const windows_relation* relations, int count, int group, int number)
{
    int last = -1, highest = 0;
    for (int i = 0; i < count; ++i)
        if (relations[i].kind == relation_cache && relations[i].level > highest &&
            covers_processor(relations[i], group, number)) {
            highest = relations[i].level;
            last = highest << 24 | relations[i].entry;
        }
    return last;
}

void place_windows_processors(const windows_relation* relations, int relation_count, processor_place* places, int count)
{
    for (int i = 0; i < count; ++i) {
        processor_place& place = places[i];
        const int group = place.processor.group < 0 ? 0 : place.processor.group;
        const int number = place.processor.number;
        const windows_relation* package = find_relation(relations, relation_count, relation_package, group, number);
        const windows_relation* core = find_relation(relations, relation_count, relation_core, group, number);
        place.package = package ? package->entry : -1;
        place.cache = find_last_cache(relations, relation_count, group, number);
        place.core = -1;
        place.thread = -1;
        if (!core)
            continue;
        // Cores of the same package reported before this one; a core lies
        // in one group, so it is one relationship.
        const int core_package = find_core_package(relations, relation_count, *core);
        int before = 0;
        for (int j = 0; j < relation_count; ++j)
            before += relations[j].kind == relation_core && relations[j].entry < core->entry &&
                      find_core_package(relations, relation_count, relations[j]) == core_package;
        place.core = before;
        place.thread = count_bits(core->mask & ((1ULL << number) - 1));
    }
}

processor_caches size_windows_caches(const windows_relation* relations, int relation_count, processor_number processor)
{
    processor_caches caches = {};
    const int group = processor.group < 0 ? 0 : processor.group;
    for (int i = 0; i < relation_count; ++i)
        if (relations[i].kind == relation_cache && covers_processor(relations[i], group, processor.number))
            take_cache_level(caches, {relations[i].level, relations[i].bytes, count_bits(relations[i].mask)});
    return caches;
}

int find_active_processor(const unsigned long long* masks, int groups, processor_number processor)
{
    const int group = processor.group < 0 ? 0 : processor.group;
    if (group >= groups || processor.number < 0 || processor.number >= 64)
        return -1;
    return (masks[group] >> processor.number & 1) != 0 ? 1 : 0;
}
