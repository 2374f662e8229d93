// The processors vecload may use, and where each sits, read once before the
// run. What each counts is the run's (run/processor_tally.h).
#pragma once

#include "report/processor_reading.h"
#include "system/platform.h"

// Lists the processors and reads where each sits; once, before any worker
// starts.
void make_processor_set();

// The set's places, in the system's order, as the lines name processors by
// them: none where the system does not tell which they are, or before
// make_processor_set.
processor_places find_processor_places();

// The position of `processor` in the set, or the set's count for one
// outside it (or one the system did not name).
int find_processor_position(processor_number processor);
