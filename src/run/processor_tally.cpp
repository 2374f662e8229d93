#include "run/processor_tally.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/aligned_room.h"
#include "placement/processor_presence.h"
#include "placement/processor_set.h"

namespace {

// Every field of a processor's count is a 64-bit counter, so its tally is
// the same count word by word, each word added to and read whole.
constexpr size_t count_words = sizeof(processor_count) / sizeof(long long);
static_assert(sizeof(processor_count) == count_words * sizeof(long long), "a count of 64-bit counters alone");

struct alignas(64) processor_tally {
    std::atomic<long long> words[count_words];
};

processor_tally* tallies = nullptr;  // one a processor of the set, and one past them
int tally_count = 0;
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

// The word of `tally` that holds the field at `offset` of a processor_count.
std::atomic<long long>& find_word(processor_tally& tally, size_t offset)
{
    return tally.words[offset / sizeof(long long)];
}

void add_to(processor_tally& tally, size_t offset, long long amount)
{
    find_word(tally, offset).fetch_add(amount, std::memory_order_relaxed);
}

// The word of a check's own field, an array of most_checks at `offset`.
size_t find_check_offset(size_t offset, int check)
{
    return offset + sizeof(long long) * static_cast<size_t>(check >= 0 && check < most_checks ? check : 0);
}

// Keeps `ms` in the word at `offset` where it holds none yet: the first.
void keep_first(processor_tally& tally, size_t offset, long long ms)
{
    std::atomic<long long>& word = find_word(tally, offset);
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
    add_to(tally, offsetof(processor_count, clock_sum), khz);
    add_to(tally, offsetof(processor_count, clock_samples), 1);
    find_word(tally, offsetof(processor_count, clock_last)).store(khz, std::memory_order_relaxed);
    find_word(tally, offsetof(processor_count, clock_last_ms)).store(now_ms, std::memory_order_relaxed);
}

long long find_processor_clock(processor_number processor)
{
    return find_word(find_tally(processor), offsetof(processor_count, clock_last)).load(std::memory_order_relaxed);
}

void count_processor_stretch(processor_number processor, value_kind kind)
{
    processor_tally& tally = find_tally(processor);
    add_to(tally, offsetof(processor_count, checks), 1);
    add_to(tally, offsetof(processor_count, kind_checks) + sizeof(long long) * static_cast<size_t>(kind), 1);
    note_checked(tally);
}

void count_processor_unit_checks(processor_number processor, unsigned long long checks)
{
    processor_tally& tally = find_tally(processor);
    add_to(tally, offsetof(processor_count, checks), static_cast<long long>(checks));
    add_to(tally, offsetof(processor_count, unit_checks), static_cast<long long>(checks));
    note_checked(tally);
}

void count_processor_failure(processor_number processor, int check, long long now_ms)
{
    processor_tally& tally = find_tally(processor);
    add_to(tally, offsetof(processor_count, failed), 1);
    add_to(tally, find_check_offset(offsetof(processor_count, check_failed), check), 1);
    keep_first(tally, find_check_offset(offsetof(processor_count, first_failure_ms), check), now_ms);
}

void count_processor_unsettled(processor_number processor)
{
    add_to(find_tally(processor), offsetof(processor_count, unsettled), 1);
}

void count_processor_retests(processor_number processor, int check, unsigned retests, unsigned failed)
{
    processor_tally& tally = find_tally(processor);
    add_to(tally, find_check_offset(offsetof(processor_count, retests), check), retests);
    add_to(tally, find_check_offset(offsetof(processor_count, retests_failed), check), failed);
}

void count_processor_coherence(processor_number processor, unsigned long long rounds, unsigned long long updates)
{
    processor_tally& tally = find_tally(processor);
    add_to(tally, offsetof(processor_count, checks), static_cast<long long>(rounds));
    add_to(tally, offsetof(processor_count, coherence_checks), static_cast<long long>(rounds));
    add_to(tally, offsetof(processor_count, coherence_updates), static_cast<long long>(updates));
    note_checked(tally);
}

void count_coherence_wrong(processor_number reader, int writer)
{
    add_to(find_tally(reader), offsetof(processor_count, coherence_read_wrong), 1);
    if (tallies && writer >= 0 && writer < tally_count - 1)
        add_to(tallies[writer], offsetof(processor_count, coherence_written_wrong), 1);
}

void count_processor_copy(processor_number processor, long long bytes, bool wrong)
{
    processor_tally& tally = find_tally(processor);
    add_to(tally, offsetof(processor_count, checks), 1);
    add_to(tally, offsetof(processor_count, copy_checks), 1);
    add_to(tally, offsetof(processor_count, copy_bytes), bytes);
    if (wrong)
        add_to(tally, offsetof(processor_count, copy_wrong), 1);
    note_checked(tally);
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
        long long words[count_words];
        for (size_t word = 0; word < count_words; ++word)
            words[word] = tallies[i].words[word].load(std::memory_order_relaxed);
        std::memcpy(&counts[i], words, sizeof words);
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
