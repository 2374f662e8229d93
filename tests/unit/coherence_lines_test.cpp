// The shared lines' checks: a value changed between two sharers' rounds is
// found by the next, named by its check and place, and told once; sharers
// on real threads, many to a processor, find nothing on a healthy machine.
#include "checks/coherence_lines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "system/platform.h"

namespace {

TEST(shared_value, any_one_bit_changed_or_a_value_moved_is_not_whole)
{
    const int place = find_slot_place(3, 5);
    const std::uint64_t bits = encode_shared_value(5, 42, 0x89abcdefu, place);
    const shared_value value = decode_shared_value(bits, place);
    EXPECT_TRUE(value.whole);
    EXPECT_EQ(5, value.owner);
    EXPECT_EQ(42, value.processor);
    EXPECT_EQ(0x89abcdefu, value.round);
    for (int bit = 0; bit < 64; ++bit)
        EXPECT_FALSE(decode_shared_value(bits ^ std::uint64_t{1} << bit, place).whole) << "bit " << bit;
    for (const int other :
         {find_slot_place(3, 4), find_slot_place(4, 5), find_record_place(0), find_message_place(5, 0)})
        EXPECT_FALSE(decode_shared_value(bits, other).whole) << "place " << other;
}

// Two sharers whose rounds this test takes in turn, with a change to the
// lines between them.
struct two_sharers {
    std::unique_ptr<coherence_lines> shared{new coherence_lines};
    coherence_sharer first{}, second{};

    two_sharers()
    {
        clear_coherence_lines(*shared, 2);
        first = start_coherence_sharer(*shared, 0);
        second = start_coherence_sharer(*shared, 1);
    }
};

std::vector<coherence_fault> run_round(coherence_sharer& sharer, int processor)
{
    coherence_fault faults[8];
    const int count = run_coherence_round(sharer, processor, faults, 8);
    return {faults, faults + (count < 8 ? count : 8)};
}

TEST(coherence_round, a_value_changed_between_rounds_is_found_by_the_next_and_told_once)
{
    // (what is changed after the first sharer's round, on processor 7, and
    // the fault the second, on processor 9, finds)
    const struct {
        const char* what;
        std::function<void(coherence_lines&)> change;
        coherence_check check;
        int line, slot;
        std::uint64_t found_due_xor;  // the found value's difference from what was due, where it is known
        bool owner_finds;             // the first sharer finds its own slot changed as its next round begins
    } cases[] = {
        {"a bit of a shared slot", [](coherence_lines& s) { s.lines[3].slots[0].fetch_xor(std::uint64_t{1} << 40); },
         check_slot, 3, 0, 0, true},
        {"a slot put back to an older round, whole",
         [](coherence_lines& s) { s.lines[11].slots[0].store(encode_shared_value(0, 7, 0, find_slot_place(11, 0))); },
         check_slot, 11, 0, 0, true},
        {"an add lost from the counter", [](coherence_lines& s) { s.counter.value.fetch_sub(1); }, check_counter, 0, 0,
         0, false},
        {"a word of the guarded record", [](coherence_lines& s) { s.record.words[4] ^= std::uint64_t{1} << 17; },
         check_lock, 0, 4, std::uint64_t{1} << 17, false},
        {"a word of a message", [](coherence_lines& s) { s.boxes[0].payload[2].fetch_xor(std::uint64_t{1} << 63); },
         check_message, 0, 2, std::uint64_t{1} << 63, false},
    };
    for (const auto& c : cases) {
        two_sharers pair;
        ASSERT_TRUE(run_round(pair.first, 7).empty()) << c.what;
        ASSERT_TRUE(run_round(pair.second, 9).empty()) << c.what;
        ASSERT_TRUE(run_round(pair.first, 7).empty()) << c.what;
        c.change(*pair.shared);
        const std::vector<coherence_fault> faults = run_round(pair.second, 9);
        ASSERT_EQ(1u, faults.size()) << c.what;
        EXPECT_EQ(c.check, faults[0].check) << c.what;
        EXPECT_EQ(c.line, faults[0].line) << c.what;
        EXPECT_EQ(c.slot, faults[0].slot) << c.what;
        EXPECT_NE(faults[0].found, faults[0].due) << c.what;
        if (c.found_due_xor != 0) {
            EXPECT_EQ(c.found_due_xor, faults[0].found ^ faults[0].due) << c.what;
        }
        if (c.check == check_counter) {
            EXPECT_EQ(faults[0].due - 1, faults[0].found) << c.what;
        }
        // The owner of a changed slot finds it too, before it writes its
        // values again; the counter was set right: nothing more is found.
        const std::vector<coherence_fault> own = run_round(pair.first, 7);
        ASSERT_EQ(c.owner_finds ? 1u : 0u, own.size()) << c.what;
        if (c.owner_finds) {
            EXPECT_EQ(c.line, own[0].line) << c.what;
            EXPECT_EQ(c.slot, own[0].slot) << c.what;
            EXPECT_EQ(faults[0].found, own[0].found) << c.what;
        }
        EXPECT_TRUE(run_round(pair.first, 7).empty()) << c.what;
        EXPECT_TRUE(run_round(pair.second, 9).empty()) << c.what;
    }
}

TEST(coherence_round, a_sharers_own_slot_changed_before_anyone_reads_it_is_found_by_it)
{
    two_sharers pair;
    ASSERT_TRUE(run_round(pair.first, 7).empty());
    pair.shared->lines[15].slots[0].fetch_xor(1);
    const std::vector<coherence_fault> faults = run_round(pair.first, 7);
    ASSERT_EQ(1u, faults.size());
    EXPECT_EQ(check_slot, faults[0].check);
    EXPECT_EQ(15, faults[0].line);
    EXPECT_EQ(0, faults[0].slot);
    EXPECT_EQ(1u, faults[0].found ^ faults[0].due);
    EXPECT_TRUE(run_round(pair.second, 9).empty());
}

// A round tells every wrong value it found, though it notes no more than
// it is given room for.
TEST(coherence_round, every_wrong_value_is_counted_past_the_room_for_them)
{
    two_sharers pair;
    ASSERT_TRUE(run_round(pair.first, 7).empty());
    ASSERT_TRUE(run_round(pair.second, 9).empty());
    ASSERT_TRUE(run_round(pair.first, 7).empty());
    for (int line = 0; line < 5; ++line)
        pair.shared->lines[line].slots[0].fetch_xor(std::uint64_t{1} << 40);
    coherence_fault faults[2];
    EXPECT_EQ(5, run_coherence_round(pair.second, 9, faults, 2));
    EXPECT_EQ(0, faults[0].line);
    EXPECT_EQ(1, faults[1].line);
}

TEST(coherence_round, a_sharer_whose_counter_round_waits_for_the_others_skips_the_counter)
{
    two_sharers pair;
    for (int round = 0; round < 3; ++round)
        ASSERT_TRUE(run_round(pair.first, 0).empty());
    // The first added in its round alone, and waits for the second.
    EXPECT_EQ(std::uint64_t{counter_adds}, pair.shared->counter.value.load());
    EXPECT_TRUE(run_round(pair.second, 1).empty());
    EXPECT_EQ(1u, pair.second.counter_checks);
    EXPECT_EQ(0u, pair.first.counter_checks);
    EXPECT_TRUE(run_round(pair.first, 0).empty());
    // Its second round of adds, once the second's ended the first.
    EXPECT_EQ(3 * std::uint64_t{counter_adds}, pair.shared->counter.value.load());
}

// Sharers on threads of their own, each taking rounds until told to stop.
struct sharer_thread {
    coherence_sharer sharer;
    std::atomic<bool>* stop;
    std::atomic<int>* running;
    std::atomic<unsigned long long> faults{0};
    unsigned long long rounds = 0;
    int processor = 0;
};

void run_sharer(void* argument)
{
    sharer_thread& thread = *static_cast<sharer_thread*>(argument);
    coherence_fault faults[4];
    while (!thread.stop->load(std::memory_order_relaxed)) {
        thread.faults.fetch_add(static_cast<unsigned>(run_coherence_round(thread.sharer, thread.processor, faults, 4)));
        ++thread.rounds;
    }
    thread.running->fetch_sub(1);
}

TEST(coherence_round, sharers_on_threads_of_their_own_find_nothing_on_a_healthy_machine)
{
    // Two groups of eight on however few processors the test has: most are
    // preempted in the middle of a round, many times.
    constexpr int groups = 2;
    constexpr int sharers = groups * most_sharers;
    std::unique_ptr<coherence_lines[]> shared(new coherence_lines[groups]);
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::unique_ptr<sharer_thread[]> threads(new sharer_thread[sharers]);
    std::vector<thread_start> starts(sharers);
    for (int group = 0; group < groups; ++group)
        clear_coherence_lines(shared[group], most_sharers);
    for (int i = 0; i < sharers; ++i) {
        threads[i].sharer = start_coherence_sharer(shared[i / most_sharers], i % most_sharers);
        threads[i].stop = &stop;
        threads[i].running = &running;
        threads[i].processor = i;
        starts[i] = {run_sharer, &threads[i]};
        running.fetch_add(1);
        ASSERT_TRUE(start_detached(starts[i]));
    }
    sleep_until_ns(read_clock_ns() + 1000000000);
    stop.store(true);
    while (running.load() > 0)
        sleep_until_ns(read_clock_ns() + 1000000);
    unsigned long long updates = 0, counter_checks = 0, records = 0, messages = 0;
    for (int i = 0; i < sharers; ++i) {
        EXPECT_EQ(0u, threads[i].faults.load()) << "sharer " << i;
        EXPECT_GT(threads[i].rounds, 0u) << "sharer " << i;
        updates += threads[i].sharer.updates_seen;
        counter_checks += threads[i].sharer.counter_checks;
        records += threads[i].sharer.records_held;
        messages += threads[i].sharer.messages_read;
    }
    // The lines really moved between the sharers.
    EXPECT_GT(updates, 0u);
    EXPECT_GT(counter_checks, 0u);
    EXPECT_GT(records, 0u);
    EXPECT_GT(messages, 0u);
}

}  // namespace
