// The run's figures in the Prometheus text format, for the node exporter's
// textfile collector to serve beside the machine's own: per processor its
// checks, failed checks, retests, verdict, clock and machine checks, per
// package its temperature. Pure and async-signal-safe, so that a stop can
// write the last of them.
#pragma once

#include <cstddef>

#include "report/machine_reading.h"
#include "report/processor_reading.h"
#include "report/settled_run.h"

struct metrics_reading {
    const settled_run* settled;  // vecload's version, the seed its checks started from, the run's start
    long long elapsed_ms;        // into the run
    bool running;                // false once it has ended
    unsigned long long checks;   // of the whole run, as the summing-up line counts them
    unsigned long long failed;
    processor_reading processors;
    machine_reading machine;
};

// Every metric with its HELP and TYPE, into `text` (cut short to fit
// `size`); returns its length.
size_t format_metrics(char* text, size_t size, const metrics_reading& reading);

// The room format_metrics takes for `processors` processors and `packages` packages, at most.
size_t size_metrics(int processors, int packages);
