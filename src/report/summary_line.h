// The summing-up line of a run, as a pure function over one reading, so
// that tests can give it any run.
#pragma once

#include <cstddef>

#include "report/run_reading.h"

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
size_t format_summary(char* line, size_t size, const run_reading& summary);
