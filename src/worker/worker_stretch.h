// A checked stretch: what each vector unit's file writes for its unit, in one
// asm statement, and nothing else. From the start values it runs
// passes_per_check passes of its chains, stores what they hold, compares it
// with the values due and returns nonzero when any lane differs. The entries
// around it (worker/load_worker.cpp) are written once, for every unit.
#pragma once

#include "worker/default_chain.h"

struct stretch_data {
    const float* start;    // chains x lanes values, chain after chain, 64-byte aligned
    const float* due;      // the same layout: what the chains must hold at the check
    const float* factors;  // the full-unit chains' constants, 64-byte aligned (worker/full_values.h)
    float* found;          // where the stretch leaves what its chains held
};

using stretch_runner = unsigned (*)(const stretch_data& data);

// The operations of one pass of a chain, each on the result of the one
// before; the start values and the constants follow from it
// (worker/full_values.h).
enum chain_shape : int {
    shape_default,            // X = A + X, B + X, C * X, D * X: the default worker's one chain
    shape_added,              // x = x * P, then x = x - y * u
    shape_fused,              // x = x + x * (P - 1), then x = x - y * u, with multiply-adds
    shape_fused_with_addend,  // the same, with an addend added after the first and taken away after the second
};

// The operations of a pass on the chain's register, and the floating-point
// operations it does on a lane, a fused multiply-add counting two (an added
// chain's product y * u is made in a register of its own).
constexpr int count_pass_steps(chain_shape shape)
{
    return shape == shape_fused_with_addend ? 4 : 2;
}
constexpr int count_pass_flop(chain_shape shape)
{
    return shape == shape_fused_with_addend ? 6 : shape == shape_added ? 3 : 4;
}

struct worker_stretch {
    stretch_runner run;
    const char* title;  // the unit, as its makers call it: "SSE", "AVX-512"
    int chains;         // independent chains, one vector register each
    int lanes;          // single-precision lanes per vector
    chain_shape shape;
};

// The most any stretch has, for the callers' buffers; every stretch's file
// checks that it fits.
enum {
    most_chains = 30,
    most_lanes = 16,
    most_values = most_chains * most_lanes,
    most_factors = 2 * most_lanes + 2 * most_values
};
#define CHECK_STRETCH_FITS(chains, lanes)                                           \
    static_assert(int{chains} <= int{most_chains} && int{lanes} <= int{most_lanes}, \
                  "a stretch larger than the callers' buffers")

// The default worker's one chain on four lanes (units/<family>/default_stretch_<family>.cpp):
// it starts from `start`, returns the lanes that are not start_x (bit i for
// lane i), and takes no factors.
extern const worker_stretch default_stretch;
// Runs `passes` passes of the default chain on x in place, for the tests.
void run_default_passes(vector4& x, unsigned long long passes);
