// The four constant vectors of the worker's chain. B is -A and D is 1/C, and
// C and D are exact powers of two, so a pass hands every finite lane back
// (within the rounding of the two additions) and the lanes neither overflow
// nor decay into subnormals.
#pragma once

typedef float vector4 __attribute__((vector_size(16)));

static const vector4 add_a = {1.0f, 2.0f, 3.0f, 4.0f};
static const vector4 add_b = {-1.0f, -2.0f, -3.0f, -4.0f};
static const vector4 mul_c = {0x1p1f, 0x1p8f, 0x1p16f, 0x1p32f};
static const vector4 mul_d = {0x1p-1f, 0x1p-8f, 0x1p-16f, 0x1p-32f};

// Where X starts, and what it must hold at every check. Each lane has all 24
// significant bits in use, about half of them set (0x4ab5a5a5, 0xc9cc3e1b,
// 0x4b5a5a5b, 0xca6d2c93), so the adder and the multiplier work on real bit
// patterns. Their last bits are worth 1/2, 1/8, 1 and 1/4, so adding 1 to
// 4 is exact, no addition carries a lane out of its binade, and scaling by
// a power of two is exact too: every operation of a pass is exact, and the
// value comes back bit for bit under any rounding mode, with flush-to-zero
// and denormals-are-zero on or off.
static const vector4 start_x = {5952210.5f, -1673155.375f, 14309979.0f, -3885860.75f};

// Passes between two checks. A pass costs at least the latency of two
// additions and two multiplications, 12 cycles or more on any processor
// this runs on, so a check comes every 80 us at 5 GHz and within about
// 1 ms at 500 MHz; against some 400,000 cycles of chain, the check's few
// dozen cannot be measured.
enum { passes_per_check = 1 << 15 };
