// What a worker says when a value it read in a shared line is wrong: which
// check, where in the lines, the processor that read it and the one whose
// value it was, and how far apart they are; and which processor the wrong
// values of a run have in common, as the summing-up line and the record
// blame it. Pure functions, so that tests can give them any case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/line_buffer.h"
#include "report/processor_reading.h"
#include "system/platform.h"

struct coherence_wrong {
    const char* check;        // "slot", "counter", "lock" or "message"
    int line;                 // the shared line; for a message, its box
    int slot;                 // the slot; for the record and a message, the word
    std::uint64_t found;      // what it read
    std::uint64_t due;        // what was due
    processor_number reader;  // where the worker that read it ran
    int writer;               // the set's position of the processor whose value it was; -1: none known
    const char* distance;     // of the two: "core", "cache", "package" or "machine"
    unsigned failed_checks;   // since the worker's last line, this one included; 0 for its first line
    long long clock_khz;      // of the reader's processor, as last measured there; 0: unknown
    bool has_temperature;     // and of its package (or the machine's) then
    long long millicelsius;
};

// The line, newline included, into `text` (cut short to fit `size`, at
// least 1): "vecload: wrong result on processor 3 (package 0, core 3):
// coherence slot check, line 5, slot 2, value of processor 1 (package 0,
// core 1), cache distance: is 0x..., due 0x...". Returns its length.
size_t format_coherence_wrong(char* text, size_t size, const coherence_wrong& wrong, const processor_places& set);

// What the wrong values of a run have in common, from the processors'
// counts: a processor that read every one of them (it reads wrong from
// every writer) or wrote every one whose writer is known (its values
// arrive wrong at every reader).
struct coherence_blame {
    int reader;  // the set's position of the processor that read them all, or -1
    int writer;  // of the one that wrote them all, or -1
};
coherence_blame find_coherence_blame(const processor_reading& processors);

// The blame as the summing-up line says it: "; every wrong shared value was
// read on processor 3 (package 0, core 3)", "... written on ...", or "...
// moved from processor 1 (...) to processor 3 (...)"; nothing where no one
// processor has them all.
void append_coherence_blame(line_buffer& line, const coherence_blame& blame, const processor_places& set);
