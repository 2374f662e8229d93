// The status line of a run, as a pure function, so that tests can give it
// any run; and what it shares with the summing-up line (summary_line): the
// fold of a reading into the machine's figures, the time and the workers.
#pragma once

#include <cstddef>

#include "report/machine_reading.h"
#include "report/processor_reading.h"
#include "report/run_reading.h"

struct line_buffer;

// The time into the run as "25:01:01", and "1 worker" or "8 workers".
void append_elapsed(line_buffer& line, long long milliseconds);
void append_workers(line_buffer& line, int workers);

// The machine at one reading, as the lines show it: the clocks of the
// processors in kHz (0: none measured), the hottest temperature and the
// power, each where the system tells it.
struct machine_figures {
    long long clock_least;
    long long clock_most;
    long long clock_mean;
    bool has_temperature;
    long long hottest_mc;
    bool has_power;
    long long power_mw;
};

// Which figures: those of the last second (the clocks measured in the last
// second and a half by the processors that had a worker, the temperatures
// and the power now), or those over the run (the clocks' range and mean,
// the hottest temperature, the mean power).
enum figure_span : int { span_last_second, span_run };

// The one fold of a reading into the lines' figures. `now_ms` (on
// read_clock_ms's clock) dates the last second's. Async-signal-safe.
machine_figures fold_machine(const processor_reading& processors, const machine_reading& machine, figure_span span,
                             long long now_ms);

// The status line's figures: the run's reading (its time, workers, checks,
// failures and --load's target), and the rates of its last second.
struct run_status {
    run_reading run;
    double flop_per_second;     // in the last second: operations where the kinds include integers
    double best;                // the best second so far
    double load_used;           // the CPUs the workers used in the last second
    double pace;                // under --load, what the share of best compares: per second busy
    const char* on;             // under --each, the processor on test ("processor 3, 4 of 8"); else null
    machine_figures machine;    // of the last second
    bool integer_ops;           // the rate counts operations, which the line then says: "Gop/s" for "GFLOP/s"
    bool coherence;             // the check between processors runs: the line adds what it counts
    double updates_per_second;  // its workers' new values seen in shared lines, in the last second
    bool copy;                  // the copy check runs: the line adds the bytes its copies moved
    double copied_per_second;   // in the last second
    // Under --kinds with shares: each check's share asked, by row, in
    // hundredths of a percent (0: none, the lanes'), and the checks' names
    // by row; the line adds each one's share measured over the run.
    const int* shares;
    const char* const* check_names;
};

// A check's share of the workers' time over the run, measured: its turns'
// time (`turn_ns`, by row, most_checks) over every turn's; 0 where none
// was timed.
double measure_share(const long long* turn_ns, int check);

// The status line, without a line end: "0:42:07  8 workers  27.4 GFLOP/s
// 100 % of best  31.2 M checks  no wrong result"; under --load, after the
// workers, "load 0.50 of 0.50 CPU", and the share of best is taken over the
// time the workers were busy, so that a partial load at full pace is 100 %;
// after the rate, with the check between processors " + 1.2 M updates/s"
// (" + 45.7 k", " + 12" where fewer),
// with the copy check the bytes its copies moved " + 12.3 GB/s copied";
// under --each, "on " and the processor on test after the worker; under
// --kinds with shares, after the checks, each check's share measured over
// the run and asked ("crypto 39.9 of 40 %, scalar 20.1 of 20 %"); and at
// the end, each where it is known, the clock ("3.19 GHz", or "3.05–3.21 GHz"
// where the processors differ by more than 1 %), the hottest temperature
// ("71 °C") and the power ("185 W").
size_t format_status(char* line, size_t size, const run_status& status);
