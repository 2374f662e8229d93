// What the launch settles that the run, its workers, the record and the
// metrics all read: one structure, filled by the launch before anything
// starts (the workers' count once they have started) and only read after,
// by each of them where it is, never copied.
#pragma once

struct settled_run {
    const char* version;      // vecload's
    long long start_utc;      // when the run began: seconds since 1970-01-01 00:00 UTC
    int workers;              // those that run
    long long each_ms;        // --each's time on each processor; 0: none
    double load_cpus;         // the CPUs that --load asks for; 0: no --load
    unsigned long long seed;  // --seed's, or one of the clock's: what the checks' values start from
    int retests;              // --retests': how many times a failed check is retested
};
