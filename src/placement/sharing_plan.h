// Which processors share cache lines, at which distance: for each distance
// the machine has, groups of processors that far apart, so that a line
// moves between the hardware threads of one core, the cores of one
// last-level cache, the caches of one package and the packages. A pure
// function of the places, for tests to give any machine's.
#pragma once

#include "system/platform.h"

enum sharing_distance : int {
    distance_core,     // hardware threads of one core
    distance_cache,    // cores of one last-level cache
    distance_package,  // last-level caches of one package
    distance_machine,  // packages
    distance_count
};

// The distance as the lines and the record name it: "core".
const char* name_sharing_distance(sharing_distance distance);

// The most processors a group has: one slot each in a shared line.
constexpr int most_group_members = 8;

struct sharing_group {
    sharing_distance distance;
    int members[most_group_members];  // positions in the set, lowest first
    int count;                        // 2 or more
};

// The `size` members of one part, at `distance`, into groups of at most
// most_group_members as even as can be, from groups[made] on and no further
// than `most`; returns how many groups there are now, counted past `most`.
int split_into_groups(const int* members, int size, sharing_distance distance, sharing_group* groups, int made,
                      int most);

// The groups of the `count` processors of `places` (the set, in its
// order), at most `most` into `groups`; returns how many there are. At each
// distance a processor stands for what it is part of: a core by its first
// thread, a cache by its first core, a package by its first cache; where
// more than most_group_members stand together, they are split into groups
// as even as can be. A place the system does not tell (-1) is in no group
// at the distances it would decide.
int plan_sharing(const processor_place* places, int count, sharing_group* groups, int most);

// A worker's seat at one group's lines. The workers are bound as --pin
// binds them, worker w to position w mod `positions`, so the workers of
// each lap around the set share lines of their own: `table` numbers the
// lines (lap by lap, a group each), and `slot` is the worker's among the
// `sharers` of its lap's group that there are workers for.
struct sharer_seat {
    int table;
    int slot;
    int sharers;  // 2 or more
    sharing_distance distance;
};

// The seats of `worker` of `workers`, one a group it is in, at most
// distance_count into `seats` (a processor is in one group a distance);
// returns how many. `tables` is set to how many lines the run needs.
int seat_worker(const sharing_group* groups, int group_count, int positions, int workers, int worker,
                sharer_seat* seats, int* tables);

// Under --each, the processor on test shares its lines with a partner at
// each distance, one a distance: the first processor of the set in order
// that is exactly that far from the one at `position` (another thread of
// its core; a core of its last-level cache; a processor of another cache
// in its package; one of another package). partners[d] is its position, or
// -1 where the machine has none that far or the system does not tell.
void find_partners(const processor_place* places, int count, int position, int (&partners)[distance_count]);
