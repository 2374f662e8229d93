// The check between processors as the workers take it: which lines each
// shares with which others, planned once at the launch, and the window of
// each period in which all of them check those lines at once, so that the
// lines really move between processors while the rest of their time stays
// on the vector unit.
#pragma once

#include "placement/sharing_plan.h"
#include "worker/coherence_lines.h"

// Plans which lines each of `workers` shares, bound as --pin binds them,
// from the set's places, and makes the lines; before any worker starts.
// Where the system tells no distances, the set's processors share as one
// machine. False where there is no room for them.
bool plan_coherence(int workers);

// The groups that share lines, as planned, for the record; none before.
struct sharing_groups {
    const sharing_group* groups;
    int count;
};
sharing_groups find_sharing_groups();

// A worker's seats, in its own memory.
struct coherence_seats {
    coherence_sharer sharers[distance_count];
    const int* positions[distance_count];  // the set's position of each sharer of that seat's lines
    sharing_distance distances[distance_count];
    int count;
};

// The seats of worker `worker` (its number in the order of binding); none
// without a plan.
coherence_seats take_coherence_seats(int worker);
