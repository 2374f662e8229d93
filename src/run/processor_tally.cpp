#include "run/processor_tally.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "common/aligned_room.h"
#include "placement/processor_presence.h"
#include "placement/processor_set.h"
#include "run/tally_words.h"

namespace {

using processor_tally = tally_words<processor_count>;

processor_tally* tallies = nullptr;  // one a processor of the set, and one past them
int tally_count = 0;
// Takes the counts when there is no array, so that no caller tests for null;
// read_processor_tallies never copies it out.
processor_tally nowhere;

// What the system counted of each processor of the set as the run began
// (its throttling, its machine checks by kind), and room for a reading of
// the machine checks at a stop, which may not allocate.
long long* throttle_start = nullptr;
long long* machine_start = nullptr;
long long* machine_now = nullptr;
bool system_counted = false;

// The tally of `processor`: its own, the one for those outside the set, or
// nowhere where there are none.
processor_tally& find_tally(processor_number processor)
{
    return tallies == nullptr ? nowhere : tallies[find_processor_position(processor)];
}

// A check's word in an array of most_checks, by its row; the first for a
// row outside it.
int find_check_word(int check)
{
    return check >= 0 && check < most_checks ? check : 0;
}

// Keeps `ms` in the word at `offset` (the `index`th of an array there)
// where it holds none yet: the first.
void keep_first(processor_tally& tally, size_t offset, long long ms, int index = 0)
{
    std::atomic<long long>& word = find_word(tally, offset, index);
    long long none = 0;
    if (word.load(std::memory_order_relaxed) == 0)
        word.compare_exchange_strong(none, ms, std::memory_order_relaxed);
}

// A check made on the processor now: the first and the last.
void note_checked(processor_tally& tally)
{
    const long long now = read_clock_ms();
    keep_first(tally, offsetof(processor_count, first_check_ms), now);
    find_word(tally, offsetof(processor_count, last_check_ms)).store(now, std::memory_order_relaxed);
}

}  // namespace

void make_processor_tallies()
{
    const int count = find_processor_places().count;
    if (count == 0)
        return;
    // The last position serves processors outside the set: a set of 8 gets 9 tallies, 0 to 8.
    tallies = make_aligned_array<processor_tally>(static_cast<size_t>(count) + 1);
    tally_count = tallies ? count + 1 : 0;
}

void count_processor_clock(processor_number processor, long long khz, long long now_ms)
{
    if (khz <= 0)
        return;
    processor_tally& tally = find_tally(processor);
    // Several workers may share a processor: the least and the most are
    // kept by exchange.
    std::atomic<long long>& least = find_word(tally, offsetof(processor_count, clock_least));
    long long seen = least.load(std::memory_order_relaxed);
    while ((seen == 0 || khz < seen) && !least.compare_exchange_weak(seen, khz, std::memory_order_relaxed)) {}
    std::atomic<long long>& most = find_word(tally, offsetof(processor_count, clock_most));
    seen = most.load(std::memory_order_relaxed);
    while (khz > seen && !most.compare_exchange_weak(seen, khz, std::memory_order_relaxed)) {}
    add_to_word(tally, offsetof(processor_count, clock_sum), khz);
    add_to_word(tally, offsetof(processor_count, clock_samples), 1);
    find_word(tally, offsetof(processor_count, clock_last)).store(khz, std::memory_order_relaxed);
    find_word(tally, offsetof(processor_count, clock_last_ms)).store(now_ms, std::memory_order_relaxed);
}

long long find_processor_clock(processor_number processor)
{
    return find_word(find_tally(processor), offsetof(processor_count, clock_last)).load(std::memory_order_relaxed);
}

void count_processor_checks(processor_number processor, int check, unsigned long long checks)
{
    processor_tally& tally = find_tally(processor);
    add_to_word(tally, offsetof(processor_count, checks), static_cast<long long>(checks));
    add_to_word(tally, offsetof(processor_count, checks_by_check), static_cast<long long>(checks),
                find_check_word(check));
    note_checked(tally);
}

void count_processor_failure(processor_number processor, int check, long long now_ms)
{
    processor_tally& tally = find_tally(processor);
    add_to_word(tally, offsetof(processor_count, failed), 1);
    add_to_word(tally, offsetof(processor_count, check_failed), 1, find_check_word(check));
    keep_first(tally, offsetof(processor_count, first_failure_ms), now_ms, find_check_word(check));
}

void count_processor_unsettled(processor_number processor)
{
    add_to_word(find_tally(processor), offsetof(processor_count, unsettled), 1);
}

void count_processor_retests(processor_number processor, int check, unsigned retests, unsigned failed)
{
    processor_tally& tally = find_tally(processor);
    add_to_word(tally, offsetof(processor_count, retests), retests, find_check_word(check));
    add_to_word(tally, offsetof(processor_count, retests_failed), failed, find_check_word(check));
}

void count_coherence_updates(processor_number processor, unsigned long long updates)
{
    add_to_word(find_tally(processor), offsetof(processor_count, coherence_updates), static_cast<long long>(updates));
}

void count_coherence_wrong(processor_number reader, int writer)
{
    add_to_word(find_tally(reader), offsetof(processor_count, coherence_read_wrong), 1);
    if (tallies && writer >= 0 && writer < tally_count - 1)
        add_to_word(tallies[writer], offsetof(processor_count, coherence_written_wrong), 1);
}

void count_processor_copy(processor_number processor, long long bytes, bool wrong)
{
    processor_tally& tally = find_tally(processor);
    add_to_word(tally, offsetof(processor_count, copy_bytes), bytes);
    if (wrong)
        add_to_word(tally, offsetof(processor_count, copy_wrong), 1);
}

void begin_system_counts()
{
    const int count = find_processor_places().count;
    if (count == 0)
        return;
    const auto words = static_cast<size_t>(count) * machine_check_kinds;
    throttle_start = static_cast<long long*>(std::calloc(static_cast<size_t>(count), sizeof(long long)));
    machine_start = static_cast<long long*>(std::calloc(words, sizeof(long long)));
    machine_now = static_cast<long long*>(std::calloc(words, sizeof(long long)));
    if (!throttle_start || !machine_start || !machine_now)
        return;
    const processor_places set = find_processor_places();
    for (int i = 0; i < count; ++i)
        throttle_start[i] = read_throttle_count(set.places[i].processor);
    read_machine_check_counts(set.places, count, machine_start);
    system_counted = true;
}

void read_processor_tallies(processor_count* counts, bool with_system)
{
    const processor_places set = find_processor_places();
    const long long now = read_clock_ms();
    for (int i = 0; i < tally_count; ++i) {
        counts[i] = read_words(tallies[i]);
        counts[i].throttled = -1;
        for (int kind = 0; kind < machine_check_kinds; ++kind)
            counts[i].machine_checks_start[kind] = counts[i].machine_checks_now[kind] = -1;
        // What the watch kept of its presence; nothing for those outside the set.
        const presence_log log = read_presence_log(i < set.count ? i : -1);
        counts[i].presence_told = log.last != presence_unknown ? 1 : 0;
        counts[i].offline_now = log.last == presence_offline ? 1 : 0;
        counts[i].offline_times = log.times;
        counts[i].first_offline_ms = log.first_offline_ms;
        counts[i].offline_ms = count_offline_ms(log, now);
    }
    if (!with_system || !system_counted)
        return;
    read_machine_check_counts(set.places, set.count, machine_now);
    for (int i = 0; i < set.count && i < tally_count; ++i) {
        if (throttle_start[i] >= 0) {
            const long long now = read_throttle_count(set.places[i].processor);
            counts[i].throttled = now >= throttle_start[i] ? now - throttle_start[i] : -1;
        }
        for (int kind = 0; kind < machine_check_kinds; ++kind) {
            counts[i].machine_checks_start[kind] = machine_start[machine_check_kinds * i + kind];
            counts[i].machine_checks_now[kind] = machine_now[machine_check_kinds * i + kind];
        }
    }
}
