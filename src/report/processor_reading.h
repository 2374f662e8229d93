// The processors as the lines and the record see them: where each sits, and
// what their tallies held at one reading, so that every figure made from one
// reading adds up with the others.
#pragma once

#include "system/platform.h"

// The processors vecload may use, in the system's order; none where the
// system does not tell which they are.
struct processor_places {
    const processor_place* places;
    int count;
};

struct processor_count {
    unsigned long long checks;  // checks made on the processor
    unsigned long long failed;  // and those that found a wrong result
};

struct processor_reading {
    processor_places set;
    const processor_count* counts;  // one for each of the set, and one past them for processors outside it
};
