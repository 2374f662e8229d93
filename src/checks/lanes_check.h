// The lanes' check, one row for each kind of arithmetic: a turn runs one
// checked stretch of the kind on the vector unit (the default chain, or the
// full unit's chains), which compares every lane with its start value, and
// a lane that differs is found.
#pragma once

#include "checks/check_row.h"
#include "report/finding.h"
#include "stretch/worker_stretch.h"

// Their part of the record: the wrong lanes are the record's own
// "wrong_results".
extern const record_part lanes_part;

// What a failed stretch saw, to be named: its found and due values
// (chains x lanes of the stretch's kind), and where it ran.
struct wrong_lanes {
    const void* found;
    const void* due;
    const worker_stretch* stretch;
    processor_number before;  // where the thread ran as the stretch began
    processor_number after;   // and as its check failed
    bool names_kind;          // the line names the kind: a run of other kinds than float alone
};

// The finding of a failed stretch: each wrong lane by its chain (which the
// line names only where there are several) and lane, the kind's own
// values, the first ones noted and all of them counted.
finding describe_wrong_lanes(const wrong_lanes& wrong);

// Where the full-unit worker's chains start (chains x lanes of `stretch`),
// which is also what every check wants, and the constants they use
// (most_factor_bytes at most, laid out as stretch/full_values.h says).
void fill_full_state(const worker_stretch& stretch, void* start, void* factors);

// The arithmetic of one check's stretch: passes x chains x lanes x the
// operations of a pass of a lane.
double count_check_ops(const worker_stretch& stretch);
