// The lines of a run: the status line and the summing-up line, as pure
// functions, so that tests can give them any run.
#pragma once

#include <cstddef>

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
