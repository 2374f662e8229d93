// The record's keeper: the temporary file and the room to write the record
// in, made before the run; the wrong lanes kept as the workers find them;
// and the record written once when the run ends, however it ends.
#pragma once

#include "common/record_way.h"
#include "report/finding.h"
#include "report/record_layout.h"

// Starts the record of this run to `path` ("-": standard output): makes the
// temporary file, or opens what it names, and the room to write it in; why
// it cannot be written, if not, with the system's reason in `error` where
// it gave one; the room is sized for the checks `check_names` names (by
// row, most_checks). Once, before any worker starts.
record_problem begin_record(const char* path, const record_facts& facts, const char* const* check_names, int* error);

// The facts as the launch has them once the workers are started (those
// that started, the checks left out for want of them), before the run
// begins.
void revise_record(const record_facts& facts);

// Keeps the wrong values of a finding for the record, in its part: each
// part's first few in full, the rest counted; nothing where there is no
// record.
void keep_finding(const finding& found, const record_part* part);

// Writes the record of `end`, with the wrong lanes kept so far, once;
// async-signal-safe. Nothing where there is none. False, after a line on
// standard error, where it could not be written.
bool write_record(record_end end);
