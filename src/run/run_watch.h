// The run: set up before any worker starts, watched by the main thread's
// worker between its stretches (once a second the status line on a
// terminal; under --each the move from one processor to the next), and
// ended, at the end of a run of a set length or by a stop, with the
// summing-up line, the record and the exit.
#pragma once

#include "report/settled_run.h"
#include "system/platform.h"

struct run_plan {
    const settled_run* settled;      // the workers, --each, --load's CPUs, the seed, the version and the start
    double ops_per_check;            // the arithmetic of one check's stretch, the mean over the kinds' turns
    bool integer_ops;                // the kinds include integers: the rate counts operations, not FLOP
    long long duration_ms;           // the run's length; 0: until stopped
    bool status_line;                // standard error is a terminal to keep the status line on
    bool record;                     // a record is written when the run ends, however it ends
    bool coherence;                  // the check between processors runs: the status line adds what it saw
    bool copy;                       // the copy check runs: the status line adds the bytes it checked
    const char* const* check_names;  // each check's name by its row of the checks' table, for the verdicts
};

// How a run that ends by itself, or by a stop after a wrong result, exits:
// 0 when every check held and its record (if any) was written.
enum exit_status : int {
    unwritten_status = 1,     // every check held, but the record could not be written
    wrong_result_status = 3,  // a worker computed a wrong result
};

// The status a run ends with: 3 where a check failed, whatever else; 1
// where every check held but the record asked for could not be written;
// else 0. The one place that decides it.
int choose_exit_status(bool failed, bool recorded);

// Whether the run's end has begun: no worker's line may follow its
// summing-up line (under wine a Ctrl-C's handler runs beside the workers).
bool is_run_ending();

// A worker's first wrong result: from then on every stop ends the process
// with choose_exit_status's status for a failed check, and the summing-up
// line.
void note_wrong_result();

// Sets the run up, once, before any worker starts.
void begin_run(const run_plan& plan);

// How often at most the main thread's worker, asleep under --load, wakes to
// watch the run.
constexpr long long watch_interval_ns = 50000000;

// Called by the main thread's worker between its stretches: every tenth of
// a second it reads which processors are online, once a second it redraws
// the status line, under --each it moves itself to the next
// processor in turn, and at the end of a run of a set length it writes the
// summing-up line and the record and ends the process (0, or 3 after a
// wrong result).
void watch_run();

// What a stop says before the process ends with `status`: the summing-up
// line after a wrong result, and the record where there is one.
// Async-signal-safe.
void say_last_words(int status);
