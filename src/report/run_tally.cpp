/*
 * Hands each worker a tally of its own and adds the tallies up for a summary. make_tallies must
 * come first: until it has run, or if its allocation fails, claim_tally returns null. Claims are
 * numbered in the order they arrive and are never given back.
 */
#include "report/run_tally.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

worker_tally* tallies = nullptr;
int tally_count = 0;
std::atomic<int> next_tally{0};

}  // namespace

void make_tallies(int workers)
{
    // From the C library, not the C++ one, which vecload otherwise does not
    // need; one spare tally's room, to start them on a cache line.
    const size_t count = workers > 0 ? static_cast<size_t>(workers) : 1;
    void* room = std::calloc(count + 1, sizeof(worker_tally));
    tally_count = room ? static_cast<int>(count) : 0;
    if (room) {
        const std::uintptr_t past = reinterpret_cast<std::uintptr_t>(room) % alignof(worker_tally);
        // With an alignment of 64 and a room starting 16 bytes past a multiple of it, the skip is
        // 48. It stays below one tally's size, so the spare covers it.
        const std::uintptr_t skip = past == 0 ? 0 : alignof(worker_tally) - past;
        tallies = reinterpret_cast<worker_tally*>(static_cast<char*>(room) + skip);
    }
    for (int worker = 0; worker < tally_count; ++worker)
        new (&tallies[worker]) worker_tally();
}

worker_tally* claim_tally()
{
    const int worker = next_tally.fetch_add(1, std::memory_order_relaxed);
    return worker < tally_count ? &tallies[worker] : nullptr;
}

void sum_tallies(run_summary& summary)
{
    summary.workers = next_tally.load(std::memory_order_relaxed);
    // Claims beyond the last tally still raise next_tally, so it can exceed the tallies there are.
    if (summary.workers > tally_count)
        summary.workers = tally_count;
    for (int worker = 0; worker < summary.workers; ++worker) {
        const worker_tally& tally = tallies[worker];
        summary.checks += tally.checks.load(std::memory_order_relaxed);
        summary.failed += tally.failed.load(std::memory_order_relaxed);
        summary.busy_ns += tally.busy_ns.load(std::memory_order_relaxed);
    }
}
