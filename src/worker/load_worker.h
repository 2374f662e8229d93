// The worker: the endless loop of packed vector arithmetic (single
// precision, and under --kinds the full unit's other kinds) that is
// vecload's whole load, with the checks chosen beside it. Every worker
// thread runs it, the main thread last.
#pragma once

#include <cstdint>

#include "checks/check_table.h"
#include "checks/lanes_check.h"
#include "report/settled_run.h"
#include "stretch/worker_stretch.h"
#include "system/platform.h"

// The checks a worker runs, as the launch chose and planned them, in the
// table's order; at least one that takes a turn every round.
struct chosen_checks {
    const check_row* rows[check_count];
    int count;
};

extern "C" {

// Runs the load on the calling thread until the process ends, checking every
// so many passes that X still holds its start value, and reporting on
// standard error when it does not. The argument is ignored (the launcher
// passes null); the signature is the one a thread start routine has on every
// platform vecload supports.
[[noreturn]] void munch_sse(void* ignored);

// The full-unit worker: the same, with the checks that `checks` points to
// (a const chosen_checks): the lanes of each kind asked for, stretch by
// stretch, and the checks beside them when their time comes.
[[noreturn]] void munch_full(void* checks);

// Runs the worker's checked loop from `lanes` instead of the start value:
// `checks` stretches of passes_per_check passes, each ended by the worker's
// check against the start value, stopping at the first check that fails.
// Returns the lanes it found wrong (bit i for lane i), 0 when every check
// held, and leaves in `lanes` the X that the last check saw. munch_sse runs
// exactly this, so that tests and benchmarks can see what it does.
unsigned munch_checked(float lanes[4], unsigned long long checks);

// Runs `passes` passes of the chain alone on `lanes` in place, with the same
// instructions as munch_sse, for values that the check would not accept.
void munch_passes(float lanes[4], unsigned long long passes);
}

// Sets the load that every worker keeps, before any starts (--load): in each
// period of `period_ns`, counted from `epoch_ns` on read_clock_ns's clock,
// it works until its own processor time reaches `share` of the period, then
// sleeps until the period ends; with a share of 1 it never sleeps. Either
// way it counts its processor time in its tally.
void set_worker_load(double share, long long period_ns, long long epoch_ns);

// Sets where every worker's checks read, before any starts, the seed they
// start from (each worker's own made from it and its number) and how many
// times a check that failed is retested; `settled` lasts the run.
void set_worker_checks(const settled_run& settled);

// The main thread's worker: the full unit's when `full` is given, else the
// default one, which also watches the run between its turns (the status
// line, the end of a run of a set length).
[[noreturn]] void munch_and_watch(const chosen_checks* full);

// The full-unit worker's checked loop, as munch_checked runs the default
// one: from `values` (chains x lanes of `stretch`), with the start values as
// the values due. Returns nonzero when a check failed, and leaves in
// `values` what the last check saw.
unsigned munch_full_checked(const worker_stretch& stretch, void* values, unsigned long long checks);
