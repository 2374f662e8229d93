// Where the full-unit chains start and the constants they use. Every value
// is chosen so that each operation of a pass is exact: a pass gives every
// lane back bit for bit under any rounding mode, with flush-to-zero and
// denormals-are-zero on or off, and no lane ever meets an infinity or a
// subnormal.
//
// A lane of chain c holds s * M * 2^q, with M a 24-bit mantissa of its own
// (about half of its bits set, no two lanes alike) and q its lane's.
// - A fused chain runs x = x + x * (2^k - 1), then x = x + x * (2^-k - 1):
//   x * 2^k and back. With an addend (the 32-register units, AVX-512 and
//   NEON) it also adds b = +-t * 2^(q+k) and takes it away on the way, on the
//   adders, while the multiply-adders work.
// - An added chain runs x = (x + a) * -1 twice, with a = +-t * 2^q.
// t is from 1 to 15, and M + t and M - t are integers below 2^24, so every
// sum is exact, and so is taking the addend away again; the fused
// multiply-adds are exact in their one rounding.
#pragma once

#include "worker/worker_stretch.h"

// The value of `lane` of `chain` in a unit of `lanes` lanes: the same for
// every chain count, so that a tool that knows the unit finds it.
float find_full_start(int chain, int lane, int lanes);

// The chain's constant vectors of `lanes` lanes, one after the other: for a
// fused chain 2^k - 1, 2^-k - 1 and b; for an added one a and -1.
void fill_full_factors(float* factors, int lanes, chain_shape shape);

// What chain `chain`, lane `lane` holds after operation `step` of a pass of
// the given shape (1 to count_pass_steps(shape) - 1), which no register
// holds outside the stretch's loop.
float find_full_midpass(int chain, int lane, int lanes, chain_shape shape, int step);
