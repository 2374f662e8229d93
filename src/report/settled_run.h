// What the launch settles that the run, its workers, the record and the
// metrics all read: one structure, filled by the launch before anything
// starts (the workers' count once they have started) and only read after,
// by each of them where it is, never copied.
#pragma once

#include "report/processor_reading.h"

struct settled_run {
    const char* version;      // vecload's
    long long start_utc;      // when the run began: seconds since 1970-01-01 00:00 UTC
    int workers;              // those that run
    long long each_ms;        // --each's time on each processor; 0: none
    double load_cpus;         // the CPUs that --load asks for; 0: no --load
    unsigned long long seed;  // --seed's, or one of the clock's: what the checks' values start from
    int retests;              // --retests': how many times a failed check is retested
    // Each check's share of every worker's time, by row, in hundredths of a
    // percent (checks/check_table.h): asked in --kinds, or its row's own; 0
    // for the lanes, which take the rest, and a check the run has not.
    int shares[most_checks] = {};
    bool shares_asked = false;  // --kinds gave some check a share: the status line shows them
    const char* const* check_names =
        nullptr;  // by row (most_checks), each check the run has, null for others; null: none
};
