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
