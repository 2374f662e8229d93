// The run at one reading of its tallies: what the summing-up line, the
// status line, the record and the metrics are each made from, so that
// every figure made from one reading adds up with the others.
#pragma once

#include "report/machine_reading.h"
#include "report/processor_reading.h"

struct run_reading {
    long long elapsed_ms;
    int workers;
    unsigned long long checks;  // the processors' own, where the system tells them, else the workers': every check's
    unsigned long long failed;  // the checks that found a wrong result
    double load_target;         // the CPUs --load asks for, or 0
    long long busy_ns;          // under --load, the processor time all workers used
    processor_reading processors;
    machine_reading machine;       // the temperatures and power over the run, where the system tells them
    unsigned long long stretches;  // the arithmetic's checks alone, which the rate counts
    unsigned long long copied;     // the bytes the copy check's copies moved
    unsigned long long updates;    // the others' new values the check between processors saw in shared lines
    long long turn_ns[most_checks] =
        {};  // the time every worker's turns of each check took, by row, where they were timed
};
