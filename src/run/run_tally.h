// What each worker counts: its checks, its failed checks, and under --load
// its processor time, in a tally of its own on its own cache line, with one
// store a stretch. The run sums them.
#pragma once

#include <atomic>

struct alignas(64) worker_tally {
    std::atomic<unsigned long long> checks;     // checks made so far, of every check
    std::atomic<unsigned long long> failed;     // checks that found a wrong result
    std::atomic<unsigned long long> stretches;  // the arithmetic's checks among them
    std::atomic<long long> busy_ns;             // under --load: the processor time it has used
    std::atomic<unsigned long long> updates;    // others' new values it saw in shared lines
    std::atomic<unsigned long long> copied;     // the bytes of the buffers it copied and checked
};

// Makes `workers` tallies, once, before any worker starts.
void make_tallies(int workers);

// The calling worker's tally, each call the next; null where there is none
// (make_tallies not called, or more workers than tallies).
worker_tally* claim_tally();

struct worker_sums {
    int workers;  // those that have claimed a tally
    unsigned long long checks;
    unsigned long long failed;
    unsigned long long stretches;
    long long busy_ns;
    unsigned long long updates;
    unsigned long long copied;
};

// The tallies summed. Async-signal-safe.
worker_sums sum_tallies();
