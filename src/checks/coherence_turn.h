// The check between processors as the workers take it: which lines each
// shares with which others, planned once at the launch, and the window of
// each period in which all of them check those lines at once, so that the
// lines really move between processors while the rest of their time stays
// on the vector unit.
#pragma once

#include "checks/coherence_lines.h"
#include "placement/sharing_plan.h"

// Plans which lines each of `workers` shares, bound as --pin binds them,
// from the set's places, and makes the lines; before any worker starts.
// Where the system tells no distances, the set's processors share as one
// machine. Under --each (`each`) the one worker shares, on each processor
// in turn, lines of that processor's own with a partner at each distance
// (find_partners). False where there is no room for them.
bool plan_coherence(int workers, bool each);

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
// without a plan, and under --each, where they follow the processor.
coherence_seats take_coherence_seats(int worker);

// Under --each: the seats of the worker on the set's `position`, slot 0 of
// the lines it shares with each partner; and the partner's seat at
// `distance`, slot 1 of the same lines, with the partner's position, or a
// seat count of 0 where there is none that far.
coherence_seats take_each_seats(int position);
struct partner_seat {
    coherence_seats seats;
    int position;
};
partner_seat take_partner_seat(int position, sharing_distance distance);

// The distances at which some processor of the set has a partner under
// --each, bit d for distance d: one partner thread each.
unsigned find_partner_distances();
