// The run's figures in the Prometheus text format, for the node exporter's
// textfile collector to serve beside the machine's own: per processor its
// checks, failed checks, retests, verdict, clock and machine checks, per
// package its temperature. Pure and async-signal-safe, so that a stop can
// write the last of them.
#pragma once

#include <cstddef>

#include "report/run_reading.h"
#include "report/settled_run.h"

struct metrics_reading {
    const settled_run* settled;  // vecload's version, the seed its checks started from, the run's start
    bool running;                // false once it has ended
    run_reading run;             // as the summing-up line has it, from the same reading
};

// Every metric with its HELP and TYPE, into `text` (cut short to fit
// `size`); returns its length.
size_t format_metrics(char* text, size_t size, const metrics_reading& reading);

// The room format_metrics takes for `processors` processors and `packages`
// packages, at most, with the checks `check_names` names (by row,
// most_checks; null for a row of none).
size_t size_metrics(int processors, int packages, const char* const* check_names);
