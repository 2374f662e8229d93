// The check between processors (--kinds coherence): workers bound to
// processors at every distance the machine has share cache lines
// (checks/coherence_lines.h, who shares which in checks/coherence_turn.h)
// and take rounds at them in the window every period opens for all, so
// that the lines really move while they all take rounds; the rest of their
// time stays on the vector unit. Under --each a partner thread at each
// distance follows the processor on test.
#pragma once

#include "checks/check_row.h"
#include "checks/coherence_lines.h"
#include "report/finding.h"

// Its part of the record, from what the launch planned: the groups that
// share lines, at their distances (a sharing_groups).
extern const record_part coherence_part;

// A round's finding: read on `reader`; its wrong values noted one by one
// (note_coherence_fault).
finding start_coherence_finding(processor_number reader);

// Notes `fault` in `found`: the check, its line and slot (or box and word),
// the set's position of the processor whose value it was (`writer`, -1:
// none known) and the distance of the lines (`distance`, "core" to
// "machine").
void note_coherence_fault(finding& found, const coherence_fault& fault, int writer, const char* distance);

// The processor whose value a wrong one was, as the set's position: the
// owner of the slot or box (`positions` of the `sharers`), the holder the
// record's words name, or for the counter every sharer (-1).
int find_writer(const coherence_fault& fault, const int* positions, int sharers);
