// The sequences check's runner on the real processor: the family's
// sequences made into a code page and run from their snapshots give one end
// state run after run; a trap made inside one (an undefined instruction, a
// breakpoint, a wild load written over its body) lands it, is noted with the
// instruction it hit, and leaves the runs after it as they were.
#include "checks/sequence_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t seed = 0x5eed5eed12345678ull;

// A trap written over a body instruction's bytes.
struct trap_case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int kind;
};

std::vector<trap_case> family_traps()
{
#if defined(__x86_64__) || defined(_M_X64)
    return {{"ud2", {0x0f, 0x0b}, trap_illegal},
            {"int3", {0xcc}, trap_breakpoint},
            {"load_from_0", {0x48, 0x8b, 0x04, 0x25, 0, 0, 0, 0}, trap_access}};
#elif defined(__i386__) || defined(_M_IX86)
    return {{"ud2", {0x0f, 0x0b}, trap_illegal},
            {"int3", {0xcc}, trap_breakpoint},
            {"load_from_0", {0xa1, 0, 0, 0, 0}, trap_access}};
#elif defined(__aarch64__)
    // ldr x0, [x0, #4088]: x0 holds whatever the body left, far from any
    // mapped page, and no load through x28 reaches that far.
    return {{"udf", {0, 0, 0, 0}, trap_illegal},
            {"brk", {0, 0, 0x20, 0xd4}, trap_breakpoint},
            {"wild_load", {0x00, 0xfc, 0x47, 0xf9}, trap_access}};
#else
    return {};
#endif
}

// One runner for the test's thread, as a worker has one for the run.
sequence_runner* find_runner()
{
    static sequence_runner runner = {};
    static const bool made = contain_code_traps() && make_sequence_runner(runner);
    return made ? &runner : nullptr;
}

class sequence_runs : public testing::Test {
protected:
    void SetUp() override
    {
        if (find_sequence_templates().count == 0)
            GTEST_SKIP() << "this build's family makes no code";
        ASSERT_NE(find_runner(), nullptr);
        options.instructions = 125;
        options.features = read_vector_facts().bits;
    }
    // Sequence `index` into slot 0, its snapshot made.
    void make(std::uint64_t index)
    {
        make_code_sequence(seed, index, options, runner.sequences[0]);
        make_sequence_snapshot(seed, index, snapshot);
        ASSERT_GT(runner.sequences[0].instruction_count, 2);
    }
    // Unmade where the build or the system makes no code: then each test is skipped first.
    static inline sequence_runner unmade = {};
    sequence_runner& runner = find_runner() ? *find_runner() : unmade;
    sequence_options options;
    sequence_state snapshot = {};
};

TEST_F(sequence_runs, give_one_end_state_run_after_run)
{
    for (std::uint64_t index = 0; index < 64; ++index) {
        make(index);
        ASSERT_TRUE(load_sequences(runner, 1));
        sequence_end first = {}, again = {};
        run_sequence(runner, 0, snapshot, first);
        for (int run = 0; run < 4; ++run) {
            run_sequence(runner, 0, snapshot, again);
            ASSERT_TRUE(are_ends_alike(first, again)) << "index " << index << " run " << run;
        }
        EXPECT_EQ(first.trap, trap_none) << "index " << index;
    }
}

TEST_F(sequence_runs, a_trap_lands_and_is_part_of_the_end_state)
{
    const std::uint64_t index = 7;
    for (const trap_case& c : family_traps()) {
        make(index);
        ASSERT_TRUE(load_sequences(runner, 1));
        sequence_end healthy = {};
        run_sequence(runner, 0, snapshot, healthy);
        // The first instruction past the middle with room for the trap's
        // bytes before the last body instruction.
        code_sequence& sequence = runner.sequences[0];
        int at = sequence.instruction_count / 2;
        while (at + 1 < sequence.instruction_count &&
               sequence.starts[sequence.instruction_count - 1] - sequence.starts[at] <
                   static_cast<int>(c.bytes.size()) + 1)
            --at;
        ASSERT_GT(at, 0) << c.name;
        // One longer than the trap's bytes, so that a breakpoint's address
        // after it is still in it.
        while (sequence.starts[at + 1] - sequence.starts[at] <= static_cast<int>(c.bytes.size()) &&
               at + 2 < sequence.instruction_count)
            ++at;
        std::memcpy(sequence.bytes + sequence.starts[at], c.bytes.data(), c.bytes.size());
        ASSERT_TRUE(load_sequences(runner, 1));
        sequence_end trapped = {}, again = {};
        run_sequence(runner, 0, snapshot, trapped);
        run_sequence(runner, 0, snapshot, again);
        EXPECT_EQ(trapped.trap, c.kind) << c.name;
        EXPECT_EQ(trapped.trap_instruction, at) << c.name;
        EXPECT_TRUE(are_ends_alike(trapped, again)) << c.name;
        EXPECT_EQ(find_sequence_difference(trapped, healthy).place, place_trap) << c.name;
        // The sequence made again runs as before the trap: nothing it left
        // (the floating-point control, the stack) stays.
        make(index);
        ASSERT_TRUE(load_sequences(runner, 1));
        sequence_end after = {};
        run_sequence(runner, 0, snapshot, after);
        EXPECT_TRUE(are_ends_alike(after, healthy)) << c.name;
    }
}

// The end state is compared by the sequence's mask alone, and never by
// the words past the family's.
TEST(sequence_mask, keeps_the_compared_bits_of_the_familys_words)
{
    static code_sequence sequence = {};
    sequence_end end = {};
    for (int word = 0; word < most_state_words; ++word) {
        end.state.words[word] = ~0ull;
        sequence.compared[word] = word % 2 == 0 ? 0xff00ull : ~0ull;
    }
    mask_sequence_end(sequence, 10, end);
    EXPECT_EQ(end.state.words[0], 0xff00ull);
    EXPECT_EQ(end.state.words[9], ~0ull);
    EXPECT_EQ(end.state.words[10], 0u);
    EXPECT_EQ(end.state.words[most_state_words - 1], 0u);
}

}  // namespace
