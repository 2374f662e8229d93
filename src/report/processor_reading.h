// The processors as the lines and the record see them: where each sits, and
// what their tallies held at one reading, so that every figure made from one
// reading adds up with the others.
#pragma once

#include "stretch/worker_stretch.h"
#include "system/platform.h"

// The processors vecload may use, in the system's order; none where the
// system does not tell which they are.
struct processor_places {
    const processor_place* places;
    int count;
};

// The most checks a run has, each counted by its row of the checks' table.
enum { most_checks = 16 };

// Each kind of machine check by its name in the record and the metrics.
constexpr const char* machine_check_keys[machine_check_kinds] = {"exceptions", "threshold", "deferred"};

struct processor_count {
    unsigned long long checks;  // checks made on the processor, of every check: stretches, rounds, buffers
    unsigned long long failed;  // and those that found a wrong result
    // Its clock as the load measured it, in kHz; 0 where none was.
    long long clock_least;
    long long clock_most;
    long long clock_sum;  // of every measurement, for the mean
    long long clock_samples;
    long long clock_last;
    long long clock_last_ms;  // when the last one was made, on read_clock_ms's clock
    long long throttled;      // what the system's throttle counts rose by over the run; -1: it does not count
    unsigned long long kind_checks[kind_count];  // the checks by kind of arithmetic
    // The check between processors: its rounds on the processor, the others'
    // new values its workers saw, the wrong values they read, and those of
    // its own workers' values that others read wrong.
    unsigned long long coherence_checks;
    unsigned long long coherence_updates;
    unsigned long long coherence_read_wrong;
    unsigned long long coherence_written_wrong;
    // The copy check: the buffers checked on the processor, their bytes, and
    // the checks that found a word wrong.
    unsigned long long copy_checks;
    unsigned long long copy_bytes;
    unsigned long long copy_wrong;
    // The checks of the other units (scalar, fpu, convert, crypto): their
    // rounds, agreed slices and chains made on the processor.
    unsigned long long unit_checks;
    // When the processor was first and last checked, on read_clock_ms's
    // clock; 0: never.
    long long first_check_ms;
    long long last_check_ms;
    // Each check's, by its row: failed checks, when the first failed (on
    // read_clock_ms's clock; 0: none did), and its retests, all and failed.
    unsigned long long check_failed[most_checks];
    long long first_failure_ms[most_checks];
    unsigned long long retests[most_checks];
    unsigned long long retests_failed[most_checks];
    // The system's machine-check counts as the run began and at the
    // reading, by kind; -1 where it does not count them.
    long long machine_checks_start[machine_check_kinds];
    long long machine_checks_now[machine_check_kinds];
    // Findings that named it beside another processor with no way to tell
    // which of the two computed wrong (of a model's agreed values, where no
    // third settled it): charged to neither, counted against both.
    unsigned long long unsettled;
    // Whether the system told whether it was online (1; 0 where it never
    // did) and whether it was offline at the reading (1); how often it went
    // offline during the run, when it first did (on read_clock_ms's clock;
    // 0: never), and its time offline up to the reading, in ms.
    long long presence_told;
    long long offline_now;
    long long offline_times;
    long long first_offline_ms;
    long long offline_ms;
};

// The mean of a processor's clock over the run, in kHz; 0 where there was none.
inline long long find_mean_clock(const processor_count& count)
{
    return count.clock_samples > 0 ? count.clock_sum / count.clock_samples : 0;
}

struct processor_reading {
    processor_places set;
    const processor_count* counts;             // one for each of the set, and one past them for processors outside it
    long long started_ms = 0;                  // when the run began, on read_clock_ms's clock
    const char* const* check_names = nullptr;  // each check's name, by its row (most_checks); null: none known
};
