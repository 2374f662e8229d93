// What a command line settles: every argument checked, every value read, and
// the worker count and the load worked out, before anything starts.
#pragma once

#include "checks/check_row.h"
#include "main/load_share.h"
#include "report/record_layout.h"
#include "report/settled_run.h"
#include "stretch/worker_stretch.h"

struct launch_plan {
    int processors;       // those vecload may use, as the first line announces them
    int workers;          // as the second line announces them
    unsigned checks;      // the checks that run, bit i for row i of the checks' table
    full_kinds full;      // --full's stretches, one for each kind in turn; none for the default chain
    check_launch launch;  // what the checks are planned from
    left_out_check left_out[most_left_out];  // what "all" asked for and cannot run here
    int left_out_count;
    long long duration_ms;  // --for; 0: until stopped
    bool load_on;           // --load
    worker_load load;       // its total and each worker's share
    long long period_ms;    // --period
    bool pin;               // --pin
    const char* record;     // --record's file, "-" for standard output; null: none
    const char* metrics;    // --metrics' file; null: none
    // What the run, its workers, the record and the metrics read of it
    // (--each, --load's CPUs, --seed, --retests; the version and the start
    // and the workers that started, which the launch adds).
    settled_run settled;
};

// Reads the command line into `plan`, the processor set made first for
// --pin and --each; false after telling the user on standard error why it
// cannot be run.
bool settle_launch(int argc, const char* const* argv, launch_plan* plan);
