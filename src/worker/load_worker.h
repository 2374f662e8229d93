// The worker: the endless loop of packed vector arithmetic (single
// precision, and under --kinds the full unit's other kinds) that is
// vecload's whole load. Every worker thread runs it, the main thread last.
#pragma once

#include "stretch/worker_stretch.h"
#include "system/platform.h"

extern "C" {

// Runs the load on the calling thread until the process ends, checking every
// so many passes that X still holds its start value, and reporting on
// standard error when it does not. The argument is ignored (the launcher
// passes null); the signature is the one a thread start routine has on every
// platform vecload supports.
[[noreturn]] void munch_sse(void* ignored);

// The full-unit worker: the same, with every chain of the stretches that
// `kinds` points to (a const full_kinds), taking turns stretch by stretch.
[[noreturn]] void munch_full(void* kinds);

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

// Sets when the workers check the lines they share, before any starts: the
// first tenth of the `share` of every period of `period_ns` from `epoch_ns`
// that each works (worker/coherence_turn.h).
void set_coherence_schedule(long long period_ns, double share, long long epoch_ns);

// Under --each with the check between processors, a partner at one
// distance (`distance` points to a const sharing_distance): it follows the
// processor on test, bound to its partner there, and takes only the turns
// at their shared lines, asleep between them, so that the processor on test
// stays the one loaded.
extern "C" [[noreturn]] void munch_partner(void* distance);

// The main thread's worker: the full unit's when `full` is given, else the
// default one, which also watches the run between its stretches (the status
// line, the end of a run of a set length).
[[noreturn]] void munch_and_watch(const full_kinds* full);

// The arithmetic of one check's stretch: passes x chains x lanes x the
// operations of a pass of a lane.
double count_check_ops(const worker_stretch& stretch);

// The full-unit worker's checked loop, as munch_checked runs the default
// one: from `values` (chains x lanes of `stretch`), with the start values as
// the values due. Returns nonzero when a check failed, and leaves in
// `values` what the last check saw.
unsigned munch_full_checked(const worker_stretch& stretch, void* values, unsigned long long checks);

// Where the full-unit worker's chains start (chains x lanes of `stretch`),
// which is also what every check wants, and the constants they use
// (most_factor_bytes at most, laid out as worker/full_values.h says).
void fill_full_state(const worker_stretch& stretch, void* start, void* factors);
