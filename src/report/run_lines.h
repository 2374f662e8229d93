// The lines of a run: the status line and the summing-up line, as pure
// functions, so that tests can give them any run.
#pragma once

#include <cstddef>

#include "report/machine_reading.h"
#include "report/processor_reading.h"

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

struct run_status {
    long long elapsed_ms;
    int workers;
    double flop_per_second;  // in the last second: operations where the kinds include integers
    double best;             // the best second so far
    unsigned long long checks;
    unsigned long long failed;
    double load_target;         // the CPUs --load asks for, or 0
    double load_used;           // the CPUs the workers used in the last second
    double pace;                // under --load, what the share of best compares: per second busy
    const char* on;             // under --each, the processor on test ("processor 3, 4 of 8"); else null
    machine_figures machine;    // of the last second
    bool integer_ops;           // the rate counts operations, which the line then says: "Gop/s" for "GFLOP/s"
    bool coherence;             // the check between processors runs: the line adds what it counts
    double updates_per_second;  // its workers' new values seen in shared lines, in the last second
    bool copy;                  // the copy check runs: the line adds the bytes its copies moved
    double copied_per_second;   // in the last second
};

// The status line, without a line end: "0:42:07  8 workers  27.4 GFLOP/s
// 100 % of best  31.2 M checks  no wrong result"; under --load, after the
// workers, "load 0.50 of 0.50 CPU", and the share of best is taken over the
// time the workers were busy, so that a partial load at full pace is 100 %;
// after the rate, with the check between processors " + 1.2 M updates/s"
// (" + 45.7 k", " + 12" where fewer),
// with the copy check the bytes its copies moved " + 12.3 GB/s copied";
// under --each, "on " and the processor on test after the worker; and at
// the end, each where it is known, the clock ("3.19 GHz", or "3.05–3.21 GHz"
// where the processors differ by more than 1 %), the hottest temperature
// ("71 °C") and the power ("185 W").
size_t format_status(char* line, size_t size, const run_status& status);

struct run_summary {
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
};

// The summing-up line, newline included: "vecload: ran 1:00:00 with 8
// workers: 31234567 checks, no wrong result" or "...: 31234567 checks, 3
// failed, on processors 2 (package 0, core 2), 7 (package 0, core 7)";
// under --load, after the workers, ", load 0.50 CPU asked, 0.50 used"; and
// with the set, how many of its processors were checked and how often: ";
// all 8 processors checked, 3904321 to 3904570 times", or "; 7 of 8
// processors checked, ..., not 5 (package 0, core 5)", all from the one
// reading; each processor's verdict, counted ("; 7 passed, 0 failed, 1 not
// screened"), and each that went offline, when and for how long ("; processor
// 5 (package 0, core 5) went offline at 15.0 s for 2.1 s"); then, each where
// it is known, the clock's range over the run, the hottest temperature and the mean power ("; clock 3.05–3.21 GHz,
// hottest 71 °C, 185 W on average"), the throttling where it rose ("; the
// system throttled processors 2 (package 0, core 2) 14 times"), and every
// processor whose clock over the run was more than 10 % below the median of
// the others' ("; processor 5 (package 0, core 5) ran at 2.71 GHz, 15 %
// below the others"). Async-signal-safe.
size_t format_summary(char* line, size_t size, const run_summary& summary);
