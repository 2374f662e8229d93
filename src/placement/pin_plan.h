// Where --pin binds each worker: to the processors vecload may use, in the
// system's order and round-robin past the last, so that with one worker per
// processor each has exactly one. A pure function, for tests to give any
// set and count.
#pragma once

#include "system/platform.h"

// The processor of each of `workers` workers into `plan`, from the `count`
// processors of `usable` (at least 1).
void plan_pins(const processor_number* usable, int count, int workers, processor_number* plan);
