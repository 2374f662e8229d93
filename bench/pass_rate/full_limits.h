// Loops beside the full-unit worker, for the benchmarks: its chains without
// the check, and the same instructions with (almost) no dependence between
// them, which is what the unit's pipes allow. Each returns false where this
// build or this processor has no such loop.
#pragma once

#include "units/vector_unit.h"

// `passes` passes of `unit`'s chains (its loops found by its name) from `start` (laid out as the worker's),
// with its constants `factors`.
bool run_full_chains(const vector_unit& unit, const float* start, const float* factors, unsigned passes);

// `passes` rounds of the same instructions as a pass, each writing a
// register that no later instruction of the round reads: additions,
// subtractions and multiplications take the constants alone (in the
// three-operand AVX form; SSE's 128-bit ones as their AVX encodings, so this
// needs AVX), and a fused multiply-add adds to its register what the round
// put there.
bool run_full_limit(const vector_unit& unit, const float* start, const float* factors, unsigned passes);
