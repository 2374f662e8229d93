// A checked stretch: what each vector unit's file writes for its unit and
// each kind of arithmetic, in one asm statement, and nothing else. From the
// start values it runs passes_per_check passes of its chains, stores what
// they hold, compares it with the values due and returns nonzero when any
// lane differs. The entries around it (worker/load_worker.cpp) are written
// once, for every unit.
#pragma once

#include "stretch/default_chain.h"
#include "stretch/value_kinds.h"

struct stretch_data {
    const void* start;    // chains x lanes values of the stretch's kind, chain after chain, 64-byte aligned
    const void* due;      // the same layout: what the chains must hold at the check
    const void* factors;  // the full-unit chains' constants, 64-byte aligned (stretch/full_values.h)
    void* found;          // where the stretch leaves what its chains held
};

using stretch_runner = unsigned (*)(const stretch_data& data);

// The operations of one pass of a chain, each on the result of the one
// before; the start values and the constants follow from it
// (stretch/full_values.h).
enum chain_shape : int {
    shape_default,            // X = A + X, B + X, C * X, D * X: the default worker's one chain
    shape_added,              // x = x * P, then x = x - y * u
    shape_fused,              // x = x + x * (P - 1), then x = x - y * u, with multiply-adds
    shape_fused_with_addend,  // the same, with an addend added after the first and taken away after the second
    shape_multiplied,         // integers: x = x + b, x * c, x * c^-1, x - b, modulo the lane's width
    shape_shifted,            // 64-bit integers: x = x + b, x + (x << k), x - (x << k), x - b
};

// The operations of a pass on the chain's register, and the operations it
// does on a lane, a fused multiply-add counting two (an added chain's
// product y * u, and a shifted chain's x << k, are made in a register of
// their own).
constexpr int count_pass_steps(chain_shape shape)
{
    return shape == shape_added || shape == shape_fused ? 2 : 4;
}
constexpr int count_pass_ops(chain_shape shape)
{
    return shape == shape_fused_with_addend || shape == shape_shifted ? 6 : shape == shape_added ? 3 : 4;
}

struct worker_stretch {
    stretch_runner run = nullptr;
    const char* title = nullptr;  // the unit, as its makers call it: "SSE", "AVX-512"
    int chains = 0;               // independent chains, one vector register each
    int lanes = 0;                // lanes of its kind per vector
    chain_shape shape = shape_default;
    value_kind kind = kind_float;
};

// The stretches a full-unit worker runs in turn, one for each kind asked for.
struct full_kinds {
    const worker_stretch* stretches[kind_count];
    int count;
};

// The most any stretch has, for the callers' buffers; every stretch's file
// checks that it fits.
enum {
    most_chains = 31,
    most_vector_bytes = 64,
    most_lanes = most_vector_bytes / 4,
    most_value_bytes = most_chains * most_vector_bytes,
    most_factor_bytes = (2 + 2 * most_chains) * most_vector_bytes
};
#define CHECK_STRETCH_FITS(chains, lanes, kind)                                                                    \
    static_assert(int{chains} <= int{most_chains} && int{lanes} * find_lane_bytes(kind) <= int{most_vector_bytes}, \
                  "a stretch larger than the callers' buffers")

// The default worker's one chain on four lanes (units/<family>/default_stretch_<family>.cpp):
// it starts from `start`, returns the lanes that are not start_x (bit i for
// lane i), and takes no factors.
extern const worker_stretch default_stretch;
// Runs `passes` passes of the default chain on x in place, for the tests.
void run_default_passes(vector4& x, unsigned long long passes);
