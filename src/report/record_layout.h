// The record's layout: one JSON document about the run, for a fleet to
// collect (--record FILE, or - for standard output). Its writer is a pure
// function over the run's facts, async-signal-safe, so that a stop can write
// it; its fields are listed in the manual page, and "record" numbers their
// version.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/line_buffer.h"
#include "report/finding.h"
#include "report/machine_reading.h"
#include "report/processor_reading.h"
#include "report/run_reading.h"
#include "report/settled_run.h"
#include "stretch/worker_stretch.h"
#include "system/platform.h"
#include "units/hypervisor.h"

// The version of the record's fields, raised when one changes its meaning.
enum { record_version = 11 };

// What a check's part of the record is written from as the run ends: the
// wrong values kept of it, in the order they were kept, and the
// processors' counts.
struct part_reading {
    const kept_value* kept;
    int kept_count;
    unsigned long long not_kept;
    const processor_reading* processors;
    const void* facts;  // the part's own, as record_part has them
};

// A check's part of the record (checks/check_row.h): its key, and what it
// writes there beside its wrong values.
struct record_part {
    const char* key;  // null: its wrong values are the record's own "wrong_results"
    // Writes the part's fields after `"key":{`, before its wrong values,
    // from `reading` and its facts; async-signal-safe. Null: none.
    void (*append)(line_buffer& line, const part_reading& reading);
    const void* facts;  // what the check planned at the launch, of a type its own
    size_t room = 0;    // what `append` may write beyond the 2 KiB every part has (a kept sequence's bytes)
};

// How many wrong values each part keeps in full; and the most parts, one
// a check at most.
enum { kept_part_values = 16, most_record_parts = most_checks };

// A part as the run has it: whether any of its checks ran.
struct run_part {
    const record_part* part;
    bool ran;
};

// A check asked for by "all" and left out, and why.
struct left_out_check {
    const char* name;
    const char* why;  // the reason it cannot run, as the third line gives it
};
enum { most_left_out = most_checks };

// What is known as the run starts.
struct record_facts {
    const settled_run* settled;  // the version, the start, the workers, --each, --load's CPUs, the seed, the retests
    int argc;
    const char* const* argv;
    bool full;
    const char* unit;  // its title: "SSE", "AVX-512"
    int chains;        // of the first kind's stretch
    int lanes;
    full_kinds kinds;  // the full unit's stretches in turn; none for the default chain
    bool pinned;
    run_part parts[most_record_parts];  // every check's part, in the table's order
    int part_count;
    left_out_check left_out[most_left_out];
    int left_out_count;
    processor_model model;
    machine_name name;  // the host's, and its kernel's release
    hypervisor_facts hypervisor;
    const processor_identity* identities;  // one for each processor of the set; null: none read
};

// How the run ended: its last reading, which the summing-up line is made
// from too, and how it ended.
struct record_end {
    run_reading run;
    int exit_status;
    bool stopped;                           // by a stop request, not at the end of its time
    part_reading parts[most_record_parts];  // each part's kept values, as run_part has them
};

// The room the processors' part of the record takes for `processors`
// processors, at most, with the checks `check_names` names (by row,
// most_checks; null for a row of none): each processor's figures, verdict
// and every check's failures.
size_t size_record_processors(int processors, const char* const* check_names);

// The record, one line with its newline, into `text` (cut short to fit
// `size`). Returns its length. Async-signal-safe.
size_t format_record(char* text, size_t size, const record_facts& facts, const record_end& end);
