#include "run/processor_tally.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "common/aligned_room.h"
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
}

void count_processor_unit_checks(processor_number processor, unsigned long long checks)
{
    processor_tally& tally = find_tally(processor);
    add_to(tally, offsetof(processor_count, checks), static_cast<long long>(checks));
    add_to(tally, offsetof(processor_count, unit_checks), static_cast<long long>(checks));
}

void count_processor_failure(processor_number processor)
{
    add_to(find_tally(processor), offsetof(processor_count, failed), 1);
}

void count_processor_coherence(processor_number processor, unsigned long long rounds, unsigned long long updates)
{
    processor_tally& tally = find_tally(processor);
    add_to(tally, offsetof(processor_count, checks), static_cast<long long>(rounds));
    add_to(tally, offsetof(processor_count, coherence_checks), static_cast<long long>(rounds));
    add_to(tally, offsetof(processor_count, coherence_updates), static_cast<long long>(updates));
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
}

void read_processor_tallies(processor_count* counts, const long long* throttle_start)
{
    const processor_places set = find_processor_places();
    for (int i = 0; i < tally_count; ++i) {
        long long words[count_words];
        for (size_t word = 0; word < count_words; ++word)
            words[word] = tallies[i].words[word].load(std::memory_order_relaxed);
        std::memcpy(&counts[i], words, sizeof words);
        counts[i].throttled = -1;
        if (i < set.count && throttle_start && throttle_start[i] >= 0) {
            const long long now = read_throttle_count(set.places[i].processor);
            counts[i].throttled = now >= throttle_start[i] ? now - throttle_start[i] : -1;
        }
    }
}
