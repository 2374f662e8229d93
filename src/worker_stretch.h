// A checked stretch: what each vector unit's file writes for its unit, in one
// asm statement, and nothing else. From the start values it runs
// passes_per_check passes of its chains, stores what they hold, compares it
// with the values due and returns nonzero when any lane differs. The entries
// around it (load_worker.cpp) are written once, for every unit.
#pragma once

#include "load_worker_constants.h"
#include "vector_unit.h"

struct stretch_data {
    const float* start;    // chains x lanes values, chain after chain, 64-byte aligned
    const float* due;      // the same layout: what the chains must hold at the check
    const float* factors;  // the full-unit chain's constant vectors of `lanes` lanes (full_values.h)
    float* found;          // where the stretch leaves what its chains held
};

using stretch_runner = unsigned (*)(const stretch_data& data);

struct worker_stretch {
    stretch_runner run;
    const char* title;  // the unit, as its makers call it: "SSE", "AVX-512"
    int chains;         // independent chains, one vector register each
    int lanes;          // single-precision lanes per vector
    bool fused;         // x * 2^k and back with FMA, else x = (x + a) * -1 (full_values.h)
    int pass_flop;      // floating-point operations a pass does on a lane, a fused multiply-add two
};

// The most any stretch has, for the callers' buffers.
enum { most_chains = 29, most_lanes = 16, most_values = most_chains * most_lanes, most_factors = 3 * most_lanes };

// The default worker's one chain on four lanes (load_worker_<family>.cpp):
// it starts from `start`, returns the lanes that are not start_x (bit i for
// lane i), and takes no factors.
extern const worker_stretch default_stretch;
// Runs `passes` passes of the default chain on x in place, for the tests.
void run_default_passes(vector4& x, unsigned long long passes);

// The full-unit stretch of `unit`, or null where this build has none
// (vector_facts_<family>.cpp).
const worker_stretch* find_full_stretch(vector_unit unit);
