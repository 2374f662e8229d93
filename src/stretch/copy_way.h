// A way of copying data: what each vector unit's file writes for each way
// its unit moves data (its widest loads and stores, aligned and split across
// cache lines, non-temporal stores, gathers, permutes and shuffles of lanes,
// the processor's string copy), in one asm statement each, and nothing else.
// The worker copies a buffer there and back by one way, so that every way,
// its permutation included, leaves the data as it found it.
#pragma once

#include <cstddef>

// Copies `bytes` (a multiple of copy_block_bytes, above 0) from `from` to
// `to`, permuted as the way permutes; twice, there and back, gives the
// bytes back as they were.
using copy_runner = void (*)(void* to, const void* from, std::size_t bytes);

struct copy_way {
    copy_runner run;
    const char* name;  // as the line and the record name it: "aligned", "split", "gather"
    int shift;         // how far the way's far buffer lies past its 64-byte alignment
};

enum {
    copy_block_bytes = 512,  // a gather's permuted index stays within one such block
    copy_split_shift = 4,    // the split way's far buffer: every wide access then crosses lines
    copy_slack_bytes = 64,   // room past a buffer for its shift
    most_copy_ways = 8,
};
