#include "placement/processor_set.h"

#include <cstdlib>

#include "common/aligned_room.h"

namespace {

processor_set known = {nullptr, nullptr, 0};
// The position in `known` of each processor by its key; -1 for none.
int* positions = nullptr;
int key_count = 0;
// Where no tallies could be made, checks are counted nowhere.
processor_tally nowhere;

// Windows numbers processors within groups of at most 64.
int key_of(processor_number processor)
{
    return processor.group >= 0 ? processor.group * 64 + processor.number : processor.number;
}

}  // namespace

void make_processor_set()
{
    const int listed = list_usable_processors(nullptr, 0);
    if (listed <= 0)
        return;
    auto* list = static_cast<processor_number*>(std::calloc(static_cast<size_t>(listed), sizeof(processor_number)));
    auto* places = static_cast<processor_place*>(std::calloc(static_cast<size_t>(listed), sizeof(processor_place)));
    const int count = list && places ? list_usable_processors(list, listed) : 0;
    int most = 0;
    for (int i = 0; i < count && count <= listed; ++i) {
        places[i].processor = list[i];
        most = key_of(list[i]) > most ? key_of(list[i]) : most;
    }
    std::free(list);
    positions = count > 0 && count <= listed
                    ? static_cast<int*>(std::malloc(sizeof(int) * (static_cast<size_t>(most) + 1)))
                    : nullptr;
    processor_tally* tallies =
        positions ? make_aligned_array<processor_tally>(static_cast<size_t>(count) + 1) : nullptr;
    if (!tallies) {
        std::free(positions);
        positions = nullptr;
        std::free(places);
        return;
    }
    key_count = most + 1;
    for (int key = 0; key < key_count; ++key)
        positions[key] = -1;
    for (int i = 0; i < count; ++i)
        positions[key_of(places[i].processor)] = i;
    find_processor_places(places, count);
    known = {places, tallies, count};
}

const processor_set& find_processor_set()
{
    return known;
}

processor_places find_processor_places()
{
    return {known.places, known.count};
}

// The tally of `processor`: its own, the one for those outside the set, or
// nowhere.
static processor_tally& find_tally(processor_number processor)
{
    const int key = processor.number >= 0 ? key_of(processor) : -1;
    const int position = key >= 0 && key < key_count ? positions[key] : -1;
    return known.tallies == nullptr ? nowhere : position >= 0 ? known.tallies[position] : known.tallies[known.count];
}

void count_processor_clock(processor_number processor, long long khz, long long now_ms)
{
    if (khz <= 0)
        return;
    processor_tally& tally = find_tally(processor);
    // Several workers may share a processor: the least and the most are
    // kept by exchange.
    long long least = tally.clock_least.load(std::memory_order_relaxed);
    while ((least == 0 || khz < least) &&
           !tally.clock_least.compare_exchange_weak(least, khz, std::memory_order_relaxed)) {}
    long long most = tally.clock_most.load(std::memory_order_relaxed);
    while (khz > most && !tally.clock_most.compare_exchange_weak(most, khz, std::memory_order_relaxed)) {}
    tally.clock_sum.fetch_add(khz, std::memory_order_relaxed);
    tally.clock_samples.fetch_add(1, std::memory_order_relaxed);
    tally.clock_last.store(khz, std::memory_order_relaxed);
    tally.clock_last_ms.store(now_ms, std::memory_order_relaxed);
}

long long find_processor_clock(processor_number processor)
{
    return find_tally(processor).clock_last.load(std::memory_order_relaxed);
}

void count_processor_check(processor_number processor, value_kind kind, bool failed)
{
    processor_tally& tally = find_tally(processor);
    tally.checks.fetch_add(1, std::memory_order_relaxed);
    tally.kind_checks[kind].fetch_add(1, std::memory_order_relaxed);
    if (failed)
        tally.failed.fetch_add(1, std::memory_order_relaxed);
}

void read_processor_tallies(processor_count* counts, const long long* throttle_start)
{
    for (int i = 0; i <= known.count && known.tallies; ++i) {
        const processor_tally& tally = known.tallies[i];
        long long throttled = -1;
        if (i < known.count && throttle_start && throttle_start[i] >= 0) {
            const long long now = read_throttle_count(known.places[i].processor);
            throttled = now >= throttle_start[i] ? now - throttle_start[i] : -1;
        }
        counts[i] = {tally.checks.load(std::memory_order_relaxed),
                     tally.failed.load(std::memory_order_relaxed),
                     tally.clock_least.load(std::memory_order_relaxed),
                     tally.clock_most.load(std::memory_order_relaxed),
                     tally.clock_sum.load(std::memory_order_relaxed),
                     tally.clock_samples.load(std::memory_order_relaxed),
                     tally.clock_last.load(std::memory_order_relaxed),
                     tally.clock_last_ms.load(std::memory_order_relaxed),
                     throttled,
                     {}};
        for (int kind = 0; kind < kind_count; ++kind)
            counts[i].kind_checks[kind] = tally.kind_checks[kind].load(std::memory_order_relaxed);
    }
}
