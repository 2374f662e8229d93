// What a worker says when a buffer it copied holds a wrong word: the way it
// was copied, the cache level of the buffer, the word's byte offset, what
// it held and what was due, and the processor. A pure function, so that
// tests can give it any case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "report/processor_reading.h"
#include "system/platform.h"

struct copy_wrong {
    const char* way;             // "aligned", "split", "streaming", "permute", "shuffle", "gather", "string"
    int level;                   // the cache level the buffer is sized to
    long long offset;            // of the first wrong word, in bytes from the buffer's start
    long long wrong_words;       // how many words of the buffer were wrong
    std::uint64_t found;         // what the first one held
    std::uint64_t due;           // what it should have held
    processor_number processor;  // where the worker checked it
    unsigned failed_checks;      // since the worker's last line, this one included; 0 for its first line
    long long clock_khz;         // of its processor, as last measured there; 0: unknown
    bool has_temperature;        // and of its package (or the machine's) then
    long long millicelsius;
};

// The line, newline included, into `text` (cut short to fit `size`, at
// least 1): "vecload: wrong result on processor 3 (package 0, core 3): copy,
// split way, level 2 buffer, byte 8000 (1 word wrong): is 0x..., due 0x...".
// Returns its length.
size_t format_copy_wrong(char* text, size_t size, const copy_wrong& wrong, const processor_places& set);
