/*
 * Hands each worker its own tally from one array through an atomic counter, and sums those handed
 * out.
 */
#include "run/run_tally.h"

#include "common/aligned_room.h"

namespace {

worker_tally* tallies = nullptr;
int tally_count = 0;
std::atomic<int> next_tally{0};

}  // namespace

void make_tallies(int workers)
{
    const int count = workers > 0 ? workers : 1;
    tallies = make_aligned_array<worker_tally>(static_cast<size_t>(count));
    // Without the array the count stays 0, so claims give null and sums read nothing.
    tally_count = tallies ? count : 0;
}

worker_tally* claim_tally()
{
    const int worker = next_tally.fetch_add(1, std::memory_order_relaxed);
    return worker < tally_count ? &tallies[worker] : nullptr;
}

int sum_tallies(worker_counts* sum)
{
    // Claims beyond the array still raise the counter: 6 claims on 4 tallies read 6, cut to 4.
    int workers = next_tally.load(std::memory_order_relaxed);
    if (workers > tally_count)
        workers = tally_count;
    *sum = sum_words(tallies, workers);
    return workers;
}
