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
    tally_count = tallies ? count : 0;
}

worker_tally* claim_tally()
{
    const int worker = next_tally.fetch_add(1, std::memory_order_relaxed);
    return worker < tally_count ? &tallies[worker] : nullptr;
}

worker_sums sum_tallies()
{
    worker_sums sums = {};
    sums.workers = next_tally.load(std::memory_order_relaxed);
    if (sums.workers > tally_count)
        sums.workers = tally_count;
    for (int worker = 0; worker < sums.workers; ++worker) {
        const worker_tally& tally = tallies[worker];
        sums.checks += tally.checks.load(std::memory_order_relaxed);
        sums.failed += tally.failed.load(std::memory_order_relaxed);
        sums.busy_ns += tally.busy_ns.load(std::memory_order_relaxed);
        sums.updates += tally.updates.load(std::memory_order_relaxed);
        sums.stretches += tally.stretches.load(std::memory_order_relaxed);
        sums.copied += tally.copied.load(std::memory_order_relaxed);
    }
    return sums;
}
