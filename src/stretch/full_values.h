// Where the full-unit chains start and the constants they use, for every
// kind of arithmetic. Every value is chosen so that each operation of a
// pass is exact: a pass gives every lane back bit for bit under any
// rounding mode, with flush-to-zero and denormals-are-zero on or off, and no
// lane ever meets an infinity or a subnormal.
//
// Floating point (float, double; w = 24 or 53 significand bits). A lane of
// chain c holds x = s * X * 2^q, with X an integer of its own and q its
// lane's. Its lane of the constant vector u holds U, an odd integer of a
// few bits (1 in every other lane); the chain has, lane by lane, V of its
// own, so that the multiplicand P = U * V + 1 is of any width up to w - 1
// bits, and the partner y = x * V. X is as wide as X * P < 2^w - 16
// allows, so the multiplications meet operands of every width and pattern,
// and are exact.
// - An added chain runs x = x * P, then x = x - y * u: two real
//   multiplications, and a subtraction that cancels all but the low bits.
// - A fused chain runs x = x + x * (P - 1), then x = x - y * u, with
//   multiply-adds. With an addend (the 32-register units, AVX-512 and NEON)
//   it also adds b = +-t * 2^q after the first and takes it away after the
//   second, on the adders, while the multiply-adders work; t is from 1 to
//   15. (In that order the 512-bit unit ran 8 % faster than with the
//   addition and subtraction side by side.)
// A value flipped in a lane does not heal: each pass multiplies its error
// by P, so the check finds the lane however late in the stretch it was hit.
//
// Integers (int32, int64), modulo 2^32 or 2^64, exact by nature:
// - A multiplied chain runs x = x + b, x = x * c, x = x * c', x = x - b,
//   with c odd and c' its inverse: x, b and c are of full width, so the
//   multiplier meets every bit, and the additions carry across the lane.
// - A shifted chain, for 64-bit lanes on units without their multiply, runs
//   x = x + b, x = x + (x << k), x = x - (x << k), x = x - b, with k from
//   32 to 63: (1 + 2^k)(1 - 2^k) = 1 - 2^2k, which is 1 modulo 2^64. Each
//   chain has its k, the same in every lane.
#pragma once

#include "common/lane_bits.h"
#include "stretch/worker_stretch.h"

// The value of `lane` of `chain` in a unit of `lanes` lanes of the given
// shape and kind: the same for every chain count, so that a tool that knows
// the unit finds it.
lane_bits find_full_start(int chain, int lane, int lanes, chain_shape shape, value_kind kind);

// The stretch's constants, in the layout find_full_factor_offset gives: u
// and b, then each chain's multiplicand (P, or P - 1 for a fused chain, c
// for a multiplied one), then each chain's partner (y, c', or a shifted
// chain's k).
void fill_full_factors(void* factors, int chains, int lanes, chain_shape shape, value_kind kind);

enum full_factor : int { factor_u, factor_addend, factor_multiplicand, factor_partner };

// Where `factor` of `chain` begins in the constants, in lanes (u and b are
// one vector for every chain).
int find_full_factor_offset(full_factor factor, int chain, int chains, int lanes);

// What chain `chain`, lane `lane` holds after operation `step` of a pass of
// the given shape (1 to count_pass_steps(shape) - 1), which no register
// holds outside the stretch's loop.
lane_bits find_full_midpass(int chain, int lane, int lanes, chain_shape shape, value_kind kind, int step);
