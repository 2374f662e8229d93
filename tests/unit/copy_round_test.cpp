// The copy check: the pattern and its check, every way of every unit this
// machine runs (there and back leaves the data as it was, and a word
// changed between the copies is found where it was changed), and the
// buffers' sizes from the caches the system tells.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "built_units.h"
#include "checks/copy_buffers.h"
#include "checks/copy_round.h"
#include "units/vector_unit.h"

namespace {

// Buffers as the worker's room lays them out: 64-byte aligned, with slack.
struct aligned_words {
    explicit aligned_words(std::size_t bytes) : room(bytes + 2 * std::size_t{copy_slack_bytes} + 64)
    {
        const auto at = reinterpret_cast<std::uintptr_t>(room.data());
        start = room.data() + (64 - at % 64) % 64;
    }
    std::uint64_t* words()
    {
        return reinterpret_cast<std::uint64_t*>(start);
    }
    std::vector<unsigned char> room;
    unsigned char* start;
};

TEST(copy_pattern, every_word_differs_and_every_bit_meets_both_values)
{
    std::uint64_t seed = 7;
    const copy_pattern first = follow_copy_pattern({}, seed);
    const copy_pattern inverse = follow_copy_pattern(first, seed);
    const copy_pattern fresh = follow_copy_pattern(inverse, seed);
    EXPECT_EQ(1u, first.step & 1) << "an odd step: no two words of a buffer alike";
    std::set<std::uint64_t> words;
    for (std::size_t i = 0; i < 4096; ++i)
        words.insert(find_pattern_word(first, i));
    EXPECT_EQ(4096u, words.size());
    // The round after has every bit of every word the other way; the one
    // after that new words.
    for (std::size_t i = 0; i < 4096; ++i) {
        ASSERT_EQ(~find_pattern_word(first, i), find_pattern_word(inverse, i)) << "word " << i;
        ASSERT_NE(find_pattern_word(first, i), find_pattern_word(fresh, i)) << "word " << i;
        ASSERT_NE(find_pattern_word(inverse, i), find_pattern_word(fresh, i)) << "word " << i;
    }
}

TEST(copy_check, finds_each_wrong_word_then_fills_the_next_pattern)
{
    std::uint64_t seed = 11;
    const copy_pattern due = make_copy_pattern(seed);
    const copy_pattern next = make_copy_pattern(seed);
    // (what is changed, the words left wrong, the first one's offset)
    const struct {
        const char* what;
        std::vector<std::size_t> changed;
        std::uint64_t bit;
        long long offset;
    } cases[] = {
        {"nothing", {}, 0, -1},
        {"the first word's lowest bit", {0}, 1, 0},
        {"the last word's highest bit", {1023}, std::uint64_t{1} << 63, 1023LL * 8},
        {"two words in different blocks", {700, 65}, 1 << 9, 65LL * 8},
    };
    for (const auto& c : cases) {
        std::vector<std::uint64_t> words(1024);
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = find_pattern_word(due, i);
        for (std::size_t at : c.changed)
            words[at] ^= c.bit;
        copy_fault fault = {-1, 0, 0};
        const long long wrong = check_and_refill(words.data(), words.size(), &due, next, &fault);
        EXPECT_EQ(static_cast<long long>(c.changed.size()), wrong) << c.what;
        EXPECT_EQ(c.offset, fault.offset) << c.what;
        if (c.offset >= 0) {
            const auto word = static_cast<std::size_t>(c.offset / 8);
            EXPECT_EQ(find_pattern_word(due, word) ^ c.bit, fault.found) << c.what;
            EXPECT_EQ(find_pattern_word(due, word), fault.due) << c.what;
        }
        for (std::size_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(find_pattern_word(next, i), words[i]) << c.what << ", word " << i;
    }
    // The first round has nothing to check: whatever was there is no fault.
    std::vector<std::uint64_t> junk(128, 0x5a5a5a5a5a5a5a5aULL);
    copy_fault fault = {-1, 0, 0};
    EXPECT_EQ(0, check_and_refill(junk.data(), junk.size(), nullptr, next, &fault));
    EXPECT_EQ(find_pattern_word(next, 127), junk[127]);
}

// Every way this machine runs, at a size of a few blocks and one that spans
// pages: there and back, the data is as it was; a word changed in the far
// buffer between the two copies is found, wrong, where it was changed, by
// the ways that keep words in place.
TEST(copy_ways, there_and_back_leaves_the_data_and_carries_a_changed_word)
{
    const vector_facts facts = read_vector_facts();
    int ran = 0;
    for (const vector_unit* unit : built_units()) {
        const unsigned usable = find_usable_ways(*unit, facts);
        for (int w = 0; w < most_copy_ways && unit->ways[w].way; ++w) {
            if ((usable & (1u << w)) == 0)
                continue;
            const copy_way& way = *unit->ways[w].way;
            const std::string name = std::string(unit->name) + " " + way.name;
            for (std::size_t bytes :
                 {std::size_t{copy_block_bytes}, 3 * std::size_t{copy_block_bytes}, std::size_t{40960}}) {
                aligned_words near(bytes), far(bytes);
                std::uint64_t seed = bytes;
                const copy_pattern due = make_copy_pattern(seed);
                const std::size_t count = bytes / 8;
                for (std::size_t i = 0; i < count; ++i)
                    near.words()[i] = find_pattern_word(due, i);
                way.run(far.start + way.shift, near.start, bytes);
                std::vector<std::uint64_t> once(count);
                std::memcpy(once.data(), far.start + way.shift, bytes);
                bool moved = false;
                for (std::size_t i = 0; i < count; ++i)
                    moved |= once[i] != find_pattern_word(due, i);
                const bool permutes = std::string(way.name) == "permute" || std::string(way.name) == "shuffle" ||
                                      std::string(way.name) == "gather";
                EXPECT_EQ(permutes, moved) << name << ": a permuting way permutes, the others copy as they are";
                // A word changed there, 8 bytes in the second half.
                const std::size_t changed = count / 2 + 1;
                unsigned char* at = far.start + way.shift + changed * 8;
                at[3] ^= 0x10;
                way.run(near.start, far.start + way.shift, bytes);
                copy_fault fault = {-1, 0, 0};
                std::uint64_t next_seed = 1;
                const copy_pattern next = make_copy_pattern(next_seed);
                EXPECT_EQ(1, check_and_refill(near.words(), count, &due, next, &fault)) << name << ", " << bytes;
                // A permuting way moves the changed bit where its inverse
                // puts it; the others leave it where it was.
                const std::uint64_t changed_bits = fault.found ^ fault.due;
                EXPECT_EQ(0u, changed_bits & (changed_bits - 1)) << name << ": one bit";
                if (!permutes) {
                    EXPECT_EQ(static_cast<long long>(changed * 8), fault.offset) << name;
                    EXPECT_EQ(std::uint64_t{0x10} << 24, changed_bits) << name;
                }
                ++ran;
            }
        }
    }
    EXPECT_GT(ran, 0) << "this machine runs at least one way";
}

TEST(copy_buffers, each_level_s_buffers_from_what_the_system_tells)
{
    constexpr long long kib = 1024, mib = 1024 * kib;
    // (what, the caches told, the set's processors sharing the last level,
    // the set's size, workers on the processor, then each level: its
    // number, cache bytes, told, sharers and each buffer's bytes)
    const struct {
        const char* what;
        processor_caches caches;
        int last_sharers, set, here;
        std::vector<copy_level> expected;
    } cases[] = {
        {"three levels, the last shared by 8, of which 2 are in the set",
         {{1, 48 * kib, 1}, {2, 1 * mib, 1}, {3, 32 * mib, 8}},
         2,
         2,
         1,
         {{1, 48 * kib, true, 1, 12 * kib}, {2, 1 * mib, true, 1, 256 * kib}, {3, 32 * mib, true, 2, 4 * mib}}},
        {"two threads a core, two workers on this one",
         {{1, 32 * kib, 2}, {2, 256 * kib, 2}, {3, 8 * mib, 8}},
         8,
         8,
         2,
         {{1, 32 * kib, true, 2, 2 * kib}, {2, 256 * kib, true, 2, 16 * kib}, {3, 8 * mib, true, 8, 128 * kib}}},
        {"two clusters, each sharing its L2 as the last level",
         {{1, 64 * kib, 1}, {2, 2 * mib, 4}, {2, 2 * mib, 4}},
         4,
         8,
         1,
         {{1, 64 * kib, true, 1, 16 * kib}, {2, 2 * mib, true, 4, 128 * kib}}},
        {"a second level of unknown size",
         {{1, 32 * kib, 1}, {2, 0, 2}, {3, 16 * mib, 4}},
         0,
         4,
         1,
         {{1, 32 * kib, true, 1, 8 * kib},
          {2, default_second_bytes, false, 1, 128 * kib},
          {3, 16 * mib, true, 4, 1 * mib}}},
        {"nothing told: the defaults, the last shared by the set",
         {},
         0,
         4,
         1,
         {{1, default_first_bytes, false, 1, 8 * kib},
          {2, default_second_bytes, false, 1, 128 * kib},
          {3, default_last_bytes, false, 4, 512 * kib}}},
        {"16 workers a processor: a block each at the least",
         {{1, 32 * kib, 2}, {2, 512 * kib, 2}, {3, 16 * mib, 16}},
         16,
         16,
         16,
         {{1, 32 * kib, true, 2, 512}, {2, 512 * kib, true, 2, 4 * kib}, {3, 16 * mib, true, 16, 16 * kib}}},
    };
    for (const auto& c : cases) {
        const copy_levels sizes = size_copy_levels(c.caches, c.last_sharers, c.set, c.here);
        ASSERT_EQ(static_cast<int>(c.expected.size()), sizes.count) << c.what;
        for (int i = 0; i < sizes.count; ++i) {
            const copy_level& e = c.expected[static_cast<std::size_t>(i)];
            const copy_level& s = sizes.levels[i];
            EXPECT_EQ(e.level, s.level) << c.what;
            EXPECT_EQ(e.cache_bytes, s.cache_bytes) << c.what << ", level " << e.level;
            EXPECT_EQ(e.told, s.told) << c.what << ", level " << e.level;
            EXPECT_EQ(e.sharers, s.sharers) << c.what << ", level " << e.level;
            EXPECT_EQ(e.buffer_bytes, s.buffer_bytes) << c.what << ", level " << e.level;
            EXPECT_EQ(0, s.buffer_bytes % copy_block_bytes) << c.what;
            // The workers of all the sharers together take no more than the
            // cache (half of it, but where a block each is the least).
            EXPECT_LE(2 * s.buffer_bytes * c.here * s.sharers, s.cache_bytes) << c.what << ", level " << e.level;
        }
    }
}

TEST(copy_buffers, the_system_s_caches_else_the_processor_s)
{
    const processor_caches told = {{1, 48 << 10, 1}, {2, 1 << 20, 1}, {3, 32 << 20, 8}};
    const processor_caches other = {{1, 32 << 10, 2}, {2, 512 << 10, 2}, {3, 16 << 20, 16}};
    // (what, the system's, the processor's, which are taken, from what)
    const struct {
        const char* what;
        processor_caches system, itself;
        long long first_bytes;
        bool from_cpuid;
    } cases[] = {
        {"the system tells", told, other, 48 << 10, false},
        {"the system tells, the processor does not", told, {}, 48 << 10, false},
        {"only the processor tells", {}, other, 32 << 10, true},
        {"neither tells", {}, {}, 0, false},
    };
    for (const auto& c : cases) {
        const told_caches chosen = choose_told_caches(c.system, c.itself);
        EXPECT_EQ(c.first_bytes, chosen.caches.first.bytes) << c.what;
        EXPECT_EQ(c.from_cpuid, std::string(chosen.source) == "CPUID") << c.what;
    }
}

}  // namespace
