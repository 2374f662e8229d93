// What each worker counts: its checks by check, its failed checks, and
// under --load its processor time, in a tally of its own on its own cache
// line, with one store a count. The run sums them.
#pragma once

#include <cstddef>

#include "report/processor_reading.h"
#include "run/tally_words.h"

struct worker_counts {
    unsigned long long checks_by_check[most_checks];  // checks made so far, by row of the checks' table
    unsigned long long failed;                        // checks that found a wrong result
    long long busy_ns;                                // under --load: the processor time it has used
    unsigned long long updates;                       // others' new values it saw in shared lines
    unsigned long long copied;                        // the bytes of the buffers it copied and checked
    // The time its turns took, by row, where some check takes its turns by
    // a share or in the window: each check's share of the worker's time,
    // measured, is its turns' over all its turns'.
    long long turn_ns[most_checks];
};

using worker_tally = tally_words<worker_counts>;

// Adds `amount` to the worker's own field at `offset` of its count (the
// `index`th of an array there): the worker alone writes it, with a store.
inline void add_own_word(worker_tally& tally, std::size_t offset, long long amount, int index = 0)
{
    std::atomic<long long>& word = find_word(tally, offset, index);
    word.store(word.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

// Makes `workers` tallies, once, before any worker starts.
void make_tallies(int workers);

// The calling worker's tally, each call the next; null where there is none
// (make_tallies not called, or more workers than tallies).
worker_tally* claim_tally();

// The tallies summed, into `sum`; returns how many workers have claimed
// one. Async-signal-safe.
int sum_tallies(worker_counts* sum);
