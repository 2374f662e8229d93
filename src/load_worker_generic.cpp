// The worker for processors without a hand-written one: the same chain in
// the compiler's four-lane vector type, which it maps to whatever vector unit
// the target has (or to scalar code where there is none).
#include "load_worker.h"

#include <cstring>

#include "load_worker_constants.h"

// One pass, shared by the endless loop and munch_passes. The empty volatile
// asm claims to read and change X after every pass: without it the compiler
// may drop a loop whose result nobody reads, or one without side effects.
static inline void run_pass(vector4& x)
{
    x = add_a + x;
    x = add_b + x;
    x = mul_c * x;
    x = mul_d * x;
    __asm__ volatile("" : "+m"(x));
}

void munch_sse(void*)
{
    vector4 x = {0.0f, 0.0f, 0.0f, 0.0f};
    for (;;)
        run_pass(x);
}

void munch_passes(float lanes[4], unsigned long long passes)
{
    vector4 x;
    std::memcpy(&x, lanes, sizeof x);
    for (unsigned long long pass = 0; pass < passes; ++pass)
        run_pass(x);
    std::memcpy(lanes, &x, sizeof x);
}
