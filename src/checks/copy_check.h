// The copy check (--kinds copy): each worker copies buffers the size of
// each cache level's share (checks/copy_buffers.h) there and back by every
// way the vector unit moves data, and checks what the last round left in
// the near one as it fills it anew (checks/copy_round.h), for half of its
// time.
#pragma once

#include "checks/check_row.h"
#include "checks/copy_round.h"
#include "report/finding.h"

#include "checks/copy_buffers.h"
#include "stretch/copy_way.h"

// Its part of the record, from what the launch planned: the ways, the
// buffers level by level at each of the set's positions that has a worker
// (under --each every position), and the memory they all take.
struct copy_record {
    const copy_way* ways[most_copy_ways];
    int way_count;
    const copy_levels* sizes;  // position p's at p; one position where the system tells no processors
    int size_count;
    long long memory;
};
extern const record_part copy_part;

// A round's finding: on `processor`, the buffer at cache level `level`,
// last copied by the way named `way`, held `wrong_words` wrong words, the
// first of them `fault`.
finding describe_copy_fault(const char* way, int level, const copy_fault& fault, long long wrong_words,
                            processor_number processor);
