// The record's keeper: the temporary file and the room to write the record
// in, made before the run; the wrong lanes kept as the workers find them;
// and the record written once when the run ends, however it ends.
#pragma once

#include "common/record_way.h"
#include "report/record_layout.h"
#include "report/wrong_result.h"

// Starts the record of this run to `path` ("-": standard output): makes the
// temporary file, or opens what it names, and the room to write it in; why
// it cannot be written, if not. Once, before any worker starts.
record_problem begin_record(const char* path, const record_facts& facts);

// Keeps the wrong lanes of a failed check, as found once, for the record:
// the run's first few in full, the rest counted; nothing where there is no
// record.
void keep_wrong_result(const wrong_result& result, const wrong_lanes& wrong);

// Keeps a wrong shared value for the record, likewise.
void keep_coherence_wrong(const coherence_wrong& wrong);

// The same for a wrong copied word.
void keep_copy_wrong(const copy_wrong& wrong);

// Writes the record of `end`, with the wrong lanes kept so far, once;
// async-signal-safe. Nothing where there is none. False, after a line on
// standard error, where it could not be written.
bool write_record(record_end end);
