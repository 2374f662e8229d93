// Loops beside the full-unit worker, for the benchmarks: its chains without
// the check, and the same instructions with (almost) no dependence between
// them, which is what the unit's pipes allow.
#pragma once

#include "units/vector_unit.h"

// `passes` passes (or rounds) from `start` (laid out as the worker's), with
// the constants `factors`.
using full_loop = void (*)(const void* start, const void* factors, unsigned passes);

// `unit`'s loop of `kind` (found by the unit's name): its chains, or with
// `limit` rounds of the same instructions as a pass, each writing a
// register that no later instruction of the round reads: additions,
// subtractions and multiplications take the constants alone (in the
// three-operand AVX form; SSE's 128-bit ones as their AVX encodings, so this
// needs AVX), and a fused multiply-add adds to its register what the round
// put there. Null where this build or this processor has no such loop.
full_loop find_full_loop(const vector_unit& unit, value_kind kind, bool limit);

// AVX2's shifted int64 chains changed one way each, beside their own limit,
// to tell what holds the chains below theirs: how (`what`), at how many
// chains, the chains and their limit. Fills `variants` with those this build
// and processor run, and returns how many.
struct shifted_variant {
    const char* what;
    int chains;
    full_loop run, limit;
};
int find_shifted_variants(shifted_variant variants[2]);
