// Where the workers run under --pin and --each: the plan that binds each to
// one processor of the set, and the binding itself, which the system may
// refuse; then a line says so and the worker runs where it is.
#pragma once

#include "system/platform.h"

// Plans where each of `workers` binds itself as it starts (--pin), from the
// set's processors in turn; before any starts. Without it, placement is the
// scheduler's.
void plan_worker_pins(int workers);

// Binds the calling worker to the next processor of the plan, in the order
// the workers come here, and returns its number in that order (worker w
// goes to the set's position w mod its count); nothing, and -1, without a
// plan.
int bind_next_worker();

// Binds the calling worker to `processor` (--each moves its worker so).
void bind_worker(processor_number processor);

// The processor the calling thread was bound to by bind_worker; none
// ({-1, -1}) where it was not, and it may run on any of the set.
processor_number find_bound_processor();

// Looks where the system lets the calling worker run, and keeps it within
// the set: where the system moved it out (its processor went offline, or
// came back), it is bound back at once, to its processor, or to the set
// where it was not bound to one. Where its processor is offline it is bound
// to the set, and the caller waits (returns true) and looks again after
// presence_interval_ms, until it comes back. Nothing, and false, where the
// system tells no processors or no binding.
bool keep_worker_in_set();
