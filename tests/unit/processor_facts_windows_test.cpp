/*
 * Checks how facts reported by Windows turn into a count of processors, the CPUs that load is a
 * share of, each processor's place, the sizes of its caches and whether it is active. The tests
 * hand in facts written as plain values, so the results do not hang on the machine that runs them.
 * The job flags and the packed rate serve both the count and the usable CPUs. Places and caches
 * are worked out from one form of relation: a kind, an index, a group, a processor mask, a level
 * and a size. A processor whose group is -1 is looked up in group 0.
 */
#include "system/windows/processor_facts_windows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct facts_case {
    const char* what;
    windows_processor_facts facts;
    int processors;
};

// GoogleTest finds this by the argument's type when it prints a parameter. Without it a row would
// show as raw bytes, its pointer included, instead of its description.
void PrintTo(const facts_case& c, std::ostream* os)
{
    *os << c.what;
}

const unsigned long long all_64 = ~0ULL;
const unsigned long enabled = job_cpu_rate_enable;
// The cap counts only with the enable flag beside it: a rate of 2500 under job_cpu_rate_hard_cap
// alone leaves all 8 processors.
const unsigned long hard_cap = job_cpu_rate_enable | job_cpu_rate_hard_cap;
const unsigned long min_max = job_cpu_rate_enable | job_cpu_rate_min_max_rate;
// A weight overrides a cap: a rate of 1 with both flags set still leaves 8 processors, not 1.
const unsigned long weight = job_cpu_rate_enable | job_cpu_rate_weight_based;

// Packs two rates in one value, the minimum in the low 16 bits and the maximum above them. Each
// must fit in 16 bits, or the minimum would run into the maximum. For (1000, 5000) that is 5000 *
// 65536 + 1000 = 327681000.
unsigned long min_max_rate(unsigned long min, unsigned long max)
{
    return min | max << 16;
}

// {reported, groups, active in all groups, affinity mask, job flags, job rate}
const facts_case facts_cases[] = {
    {"one group of 8, default mask", {8, 1, 8, 0xff, 0, 0}, 8},
    {"a mask of 2 of 8", {8, 1, 8, 0x30, 0, 0}, 2},
    {"a mask of 2 processors far apart", {64, 1, 64, 1ULL << 63 | 1, 0, 0}, 2},
    {"2 groups of 64, spanned", {64, 2, 128, 0, 0, 0}, 128},
    {"3 groups of 64, spanned", {64, 3, 192, 0, 0, 0}, 192},
    {"one group of 64 of a 128-processor machine", {64, 1, 128, all_64, 0, 0}, 64},
    {"a mask within one group of a 128-processor machine", {64, 1, 128, 0xf, 0, 0}, 4},
    {"hard cap of 2,500 on 16", {16, 1, 16, 0xffff, hard_cap, 2500}, 4},
    {"hard cap of 2,501 on 16 rounds up", {16, 1, 16, 0xffff, hard_cap, 2501}, 5},
    {"hard cap of 1 on 16", {16, 1, 16, 0xffff, hard_cap, 1}, 1},
    {"hard cap of 10,000 on 16", {16, 1, 16, 0xffff, hard_cap, 10000}, 16},
    {"hard cap of 0 is not a limit", {16, 1, 16, 0xffff, hard_cap, 0}, 16},
    {"hard cap is a share of the whole system, not of the mask", {16, 1, 16, 0xff, hard_cap, 2500}, 4},
    {"hard cap above a small mask", {16, 1, 16, 0x3, hard_cap, 5000}, 2},
    {"hard cap over spanned groups", {64, 2, 128, 0, hard_cap, 2500}, 32},
    {"min-max rate caps at its maximum", {8, 1, 8, 0xff, min_max, min_max_rate(1000, 5000)}, 4},
    {"min-max rate with no maximum", {8, 1, 8, 0xff, min_max, min_max_rate(1000, 0)}, 8},
    {"weight-based is not a limit", {8, 1, 8, 0xff, weight, 1}, 8},
    {"weight-based with a hard cap flag is still a weight", {8, 1, 8, 0xff, weight | hard_cap, 1}, 8},
    {"enabled without a cap is not a limit", {8, 1, 8, 0xff, enabled, 2500}, 8},
    {"a cap without the enable flag is not a limit", {8, 1, 8, 0xff, job_cpu_rate_hard_cap, 2500}, 8},
    // What a failed call leaves unknown falls through to the next rule.
    {"groups unknown (wine): the mask", {15, 0, 15, 0x300, 0, 0}, 2},
    {"groups spanned but the active count failed: the mask", {64, 2, 0, 0xff, 0, 0}, 8},
    {"groups spanned, active count and mask failed: the reported count", {64, 2, 0, 0, 0, 0}, 64},
    {"mask failed: the reported count", {8, 1, 8, 0, 0, 0}, 8},
    {"everything failed: the reported count", {6, 0, 0, 0, 0, 0}, 6},
    {"active count failed: the cap is a share of the reported count", {16, 1, 0, 0xffff, hard_cap, 2500}, 4},
    {"nothing known at all: at least 1", {0, 0, 0, 0, 0, 0}, 1},
    {"a negative report: at least 1", {-3, 0, 0, 0, 0, 0}, 1},
};

class windows_processor_count : public testing::TestWithParam<facts_case> {};

TEST_P(windows_processor_count, settles)
{
    const facts_case& c = GetParam();
    // A cap is in ten-thousandths of the whole system's processors and rounds up, and the smaller
    // of cap and mask wins: 2501 on 16 is 4.0016, so 5, while 5000 on 16 is 8 but a mask of two
    // keeps it at 2. A mask of 0 sets no limit; the count then comes from the active processors of
    // spanned groups or from the reported number, and is at least 1.
    EXPECT_EQ(c.processors, settle_processor_count(c.facts));
}

INSTANTIATE_TEST_SUITE_P(cases, windows_processor_count, testing::ValuesIn(facts_cases));

// What --load takes a share of: the job's rate as it is, where it is tighter.
TEST(windows_usable_cpus, the_job_rate_as_it_is)
{
    // (facts, CPUs, whether the job's rate sets them)
    const struct {
        const char* what;
        windows_processor_facts facts;
        // Neither rounded up nor raised to 1 under a cap, unlike the count of processors: 700 on
        // 10 is 0.7.
        double cpus;
        bool quota;
    } cases[] = {
        {"no job", {8, 1, 8, 0xff, 0, 0}, 8, false},
        {"a mask of 2", {8, 1, 8, 0x30, 0, 0}, 2, false},
        {"hard cap of 2,501 on 16", {16, 1, 16, 0xffff, hard_cap, 2501}, 4.0016, true},
        {"hard cap of 700 on 10", {10, 1, 10, 0x3ff, hard_cap, 700}, 0.7, true},
        {"hard cap above a small mask", {16, 1, 16, 0x3, hard_cap, 5000}, 2, false},
        {"min-max rate caps at its maximum", {8, 1, 8, 0xff, min_max, min_max_rate(1000, 5000)}, 4, true},
        {"weight-based is not a limit", {8, 1, 8, 0xff, weight, 1}, 8, false},
        {"nothing known at all", {0, 0, 0, 0, 0, 0}, 1, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so a call that does not write the flag
        // fails its row.
        bool quota = !c.quota;
        EXPECT_DOUBLE_EQ(c.cpus, settle_usable_cpus(c.facts, &quota)) << c.what;
        EXPECT_EQ(c.quota, quota) << c.what;
    }
}

// Where each processor sits, from the relationships the system reports.
TEST(windows_processor_places, packages_cores_threads_and_last_caches_in_the_order_reported)
{
    struct expected {
        int group;
        int number;
        int package;
        // Counted within the package in the order the cores are reported, so it starts again at 0
        // in the second package. In the row with two groups the core first reported is 0x0c of
        // group 1, which gives processor 3 there core 0.
        int core;
        // The processor's rank among the set bits of its core's mask: 7 is the second bit of 0xc0,
        // so thread 1.
        int thread;
        // The cache's level from bit 24 up, with the index of its relation below: 3 << 24 | 4 is
        // the level 3 cache with index 4. It is -1 where no cache is reported for the processor.
        int cache;
    };
    // (what, relationships as reported, places)
    const struct {
        const char* what;
        std::vector<windows_relation> relations;
        std::vector<expected> places;
    } cases[] = {
        {"two packages of two cores of two threads",
         {{relation_core, 0, 0, 0x03, 0, 0},
          {relation_core, 1, 0, 0x0c, 0, 0},
          {relation_core, 2, 0, 0x30, 0, 0},
          {relation_core, 3, 0, 0xc0, 0, 0},
          {relation_package, 0, 0, 0x0f, 0, 0},
          {relation_package, 1, 0, 0xf0, 0, 0}},
         {{-1, 0, 0, 0, 0, -1},
          {-1, 1, 0, 0, 1, -1},
          {-1, 3, 0, 1, 1, -1},
          {-1, 4, 1, 0, 0, -1},
          {-1, 7, 1, 1, 1, -1}}},
        {"two groups, a package spanning both, cores reported out of order",
         {{relation_package, 0, 0, 0xff, 0, 0},
          {relation_package, 0, 1, 0x0f, 0, 0},
          {relation_core, 0, 1, 0x0c, 0, 0},
          {relation_core, 1, 0, 0x01, 0, 0},
          {relation_core, 2, 1, 0x03, 0, 0},
          {relation_core, 3, 0, 0x02, 0, 0}},
         {{1, 3, 0, 0, 1, -1}, {0, 0, 0, 1, 0, -1}, {1, 1, 0, 2, 1, -1}, {0, 1, 0, 3, 0, -1}}},
        {"a processor that no relationship holds",
         {{relation_package, 0, 0, 0x01, 0, 0}, {relation_core, 0, 0, 0x01, 0, 0}},
         {{-1, 0, 0, 0, 0, -1}, {-1, 5, -1, -1, -1, -1}}},
        {"nothing reported", {}, {{-1, 2, -1, -1, -1, -1}}},
        {"two last-level caches of two cores each, beside each core's own second level",
         {{relation_cache, 0, 0, 0x01, 2, 0},
          {relation_cache, 1, 0, 0x02, 2, 0},
          {relation_cache, 2, 0, 0x04, 2, 0},
          {relation_cache, 3, 0, 0x03, 3, 0},
          {relation_cache, 4, 0, 0x0c, 3, 0},
          {relation_core, 0, 0, 0x01, 0, 0},
          {relation_core, 1, 0, 0x02, 0, 0},
          {relation_core, 2, 0, 0x04, 0, 0},
          {relation_core, 3, 0, 0x08, 0, 0},
          {relation_package, 0, 0, 0x0f, 0, 0}},
         {{-1, 0, 0, 0, 0, 3 << 24 | 3},
          {-1, 1, 0, 1, 0, 3 << 24 | 3},
          {-1, 2, 0, 2, 0, 3 << 24 | 4},
          {-1, 3, 0, 3, 0, 3 << 24 | 4},
          {-1, 4, -1, -1, -1, -1}}},
    };
    for (const auto& c : cases) {
        std::vector<processor_place> places;
        // No row expects a 7 in these four fields, so one that the call leaves unwritten shows,
        // even where the answer is -1.
        for (const auto& e : c.places)
            places.push_back({{e.group, e.number}, 7, 7, 7, 7});
        place_windows_processors(c.relations.data(), static_cast<int>(c.relations.size()), places.data(),
                                 static_cast<int>(places.size()));
        for (size_t i = 0; i < places.size(); ++i) {
            const expected& e = c.places[i];
            // The call must leave the processor's own group and number as given, a group of -1
            // included.
            EXPECT_EQ(e.group, places[i].processor.group) << c.what;
            EXPECT_EQ(e.number, places[i].processor.number) << c.what;
            EXPECT_EQ(e.package, places[i].package) << c.what << ", processor " << e.number;
            EXPECT_EQ(e.core, places[i].core) << c.what << ", processor " << e.number;
            EXPECT_EQ(e.thread, places[i].thread) << c.what << ", processor " << e.number;
            EXPECT_EQ(e.cache, places[i].cache) << c.what << ", processor " << e.number;
        }
    }
}

// Sharers are the set bits of a cache's mask: 0x0f gives 4 and 0x0c gives 2. The group must match
// as well as the bit: processor 2 of group 1 finds nothing, though masks of group 0 hold bit 2.
TEST(windows_processor_caches, each_level_s_size_and_sharers_from_the_cache_relations)
{
    // Two cores of two threads: an L1 and an L2 a core, one L3 for all, in
    // group 0; and a processor of another group that no cache holds.
    const std::vector<windows_relation> relations = {
        {relation_cache, 0, 0, 0x03, 1, 48 << 10}, {relation_cache, 1, 0, 0x03, 2, 1 << 20},
        {relation_cache, 2, 0, 0x0c, 1, 48 << 10}, {relation_cache, 3, 0, 0x0c, 2, 1 << 20},
        {relation_cache, 4, 0, 0x0f, 3, 32 << 20}, {relation_core, 0, 0, 0x03, 0, 0},
        {relation_core, 1, 0, 0x0c, 0, 0},
    };
    // (processor, then level, bytes and sharers of its first, second and last)
    const struct {
        processor_number processor;
        // All zeros where no cache holds the processor; a level of 0 thus means none was found.
        cache_level_facts first, second, last;
    } cases[] = {
        {{-1, 2}, {1, 48 << 10, 2}, {2, 1 << 20, 2}, {3, 32 << 20, 4}},
        {{0, 1}, {1, 48 << 10, 2}, {2, 1 << 20, 2}, {3, 32 << 20, 4}},
        {{1, 2}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const processor_caches caches =
            size_windows_caches(relations.data(), static_cast<int>(relations.size()), c.processor);
        const std::pair<cache_level_facts, cache_level_facts> levels[] = {
            {c.first, caches.first}, {c.second, caches.second}, {c.last, caches.last}};
        for (const auto& [expected, found] : levels) {
            EXPECT_EQ(expected.level, found.level) << "processor " << c.processor.number;
            EXPECT_EQ(expected.bytes, found.bytes)
                << "processor " << c.processor.number << ", level " << expected.level;
            EXPECT_EQ(expected.sharers, found.sharers) << "processor " << c.processor.number;
        }
    }
}

// A processor's group picks the mask and its number the bit: 0x2f is 101111 in binary, so 5 is
// active and 4 is not. The answer is -1, not 0, for a group past those told or a negative number,
// which keeps unknown apart from inactive.
TEST(windows_active_processors, from_each_group_s_active_mask)
{
    // Two groups: processors 0-3 and 5 active in the first, 62 and 63 in the second.
    const unsigned long long masks[] = {0x2f, 3ULL << 62};
    // (what, processor; active)
    const struct {
        const char* what;
        processor_number processor;
        int active;
    } cases[] = {
        {"active, of the only group", {-1, 5}, 1},        {"not active", {-1, 4}, 0},
        {"active, of the second group", {1, 63}, 1},      {"not active in the second group", {1, 5}, 0},
        {"a group the system does not tell", {2, 0}, -1}, {"no number", {0, -1}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.active, find_active_processor(masks, 2, c.processor)) << c.what;
    // The count of groups bounds the lookup, not the array: with 2 groups told, processor 0 would
    // be found active in the first mask.
    EXPECT_EQ(-1, find_active_processor(masks, 0, {-1, 0})) << "no group told";
}

}  // namespace
