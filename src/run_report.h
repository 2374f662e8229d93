// What the run tells: each worker counts its checks in a tally of its own, on
// its own cache line (one store a stretch); the main thread's worker reads
// them between its own stretches, keeps a status line on a terminal, and
// ends a run of a set length with its summing-up line. The lines are pure
// functions, so that tests can give them any run.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform.h"

struct alignas(64) worker_tally {
    std::atomic<unsigned long long> checks;  // stretches checked so far
    std::atomic<unsigned long long> failed;  // checks that found a wrong result
    std::atomic<int> processors[4];          // where they failed, the first distinct ones, or -1
    std::atomic<bool> more_processors;       // whether on others beside those too
    std::atomic<long long> busy_ns;          // under --load: the processor time it has used
};

// Sets the run up, once, before any worker starts: `workers` tallies, the
// arithmetic of one check's stretch, the run's length (0: until stopped),
// whether standard error is a terminal to keep the status line on, and the
// CPUs that --load asks for (0: no --load).
void begin_run(int workers, double flop_per_check, long long duration_ms, bool status_line, double load_cpus);

// The calling worker's tally, each call the next; null where there is none
// (begin_run not called, or more workers than tallies).
worker_tally* claim_tally();

// Counts a failed check of `tally` on `processor`.
void count_failure(worker_tally& tally, processor_number processor);

// Called by the main thread's worker between its stretches: once a second
// it redraws the status line, and at the end of a run of a set length it
// writes the summing-up line and ends the process (0, or 3 after a wrong
// result).
void watch_run();

// What a wrong-result line must start with so that it does not mix with the
// status line: going back over it and blanking it, or nothing. Asks for the
// status line to be drawn again below.
size_t clear_status_line(char* text, size_t size);

// Writes the summing-up line; async-signal-safe, for a stop after a wrong
// result.
void write_run_summary();

struct run_status {
    long long elapsed_ms;
    int workers;
    double flop_per_second;  // in the last second
    double best;             // the best second so far
    unsigned long long checks;
    unsigned long long failed;
    double load_target;  // the CPUs --load asks for, or 0
    double load_used;    // the CPUs the workers used in the last second
    double pace;         // under --load, what the share of best compares: per second busy
};

// The status line, without a line end: "0:42:07  8 workers  27.4 GFLOP/s
// 100 % of best  31.2 M checks  no wrong result"; under --load, after the
// workers, "load 0.50 of 0.50 CPU", and the share of best is taken over the
// time the workers were busy, so that a partial load at full pace is 100 %.
size_t format_status(char* line, size_t size, const run_status& status);

struct run_summary {
    long long elapsed_ms;
    int workers;
    unsigned long long checks;
    unsigned long long failed;
    int processors[8];  // where the failed checks ran, the first distinct ones
    int processor_count;
    bool more_processors;
    double load_target;  // the CPUs --load asks for, or 0
    long long busy_ns;   // under --load, the processor time all workers used
};

// The summing-up line, newline included: "vecload: ran 1:00:00 with 8
// workers: 31234567 checks, no wrong result" or "...: 31234567 checks, 3
// failed, on processors 2, 7"; under --load, after the workers, ", load
// 0.50 CPU asked, 0.50 used". Async-signal-safe.
size_t format_summary(char* line, size_t size, const run_summary& summary);
