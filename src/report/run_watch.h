// The run as the main thread's worker watches it between its stretches: once
// a second the status line on a terminal, and at the end of a run of a set
// length the summing-up line and the exit.
#pragma once

// Sets the run up, once, before any worker starts: `workers` tallies, the
// arithmetic of one check's stretch, the run's length (0: until stopped),
// whether standard error is a terminal to keep the status line on, and the
// CPUs that --load asks for (0: no --load).
void begin_run(int workers, double flop_per_check, long long duration_ms, bool status_line, double load_cpus);

// Called by the main thread's worker between its stretches: once a second
// it redraws the status line, and at the end of a run of a set length it
// writes the summing-up line and ends the process (0, or 3 after a wrong
// result).
void watch_run();

// Writes the summing-up line; async-signal-safe, for a stop after a wrong
// result.
void write_run_summary();
