// The worker for processors without a hand-written one: the same chain in
// the compiler's four-lane vector type, which it maps to whatever vector unit
// the target has (or to scalar code where there is none).
#include "load_worker.h"

#include <cstring>

#include "load_worker_checked.h"
#include "load_worker_constants.h"

// One pass, shared by the checked loop and munch_passes. The empty volatile
// asm claims to read and change X after every pass: without it the compiler
// may drop a loop whose result nobody reads, or one without side effects.
static inline void run_pass(vector4& x, const vector4& a, const vector4& b, const vector4& c, const vector4& d)
{
    x = a + x;
    x = b + x;
    x = c * x;
    x = d * x;
    __asm__ volatile("" : "+m"(x));
}

// A copy that the compiler must really read from memory, not one it knows.
static inline vector4 load_vector(const vector4& value)
{
    vector4 copy = value;
    __asm__ volatile("" : "+m"(copy));
    return copy;
}

// One checked stretch: X, the constants and the value due come from memory
// each time, then passes_per_check passes and the compare, lane by lane (a
// NaN is never equal).
__attribute__((always_inline)) static inline unsigned run_stretch(const vector4& start, vector4& x)
{
    x = load_vector(start);
    const vector4 a = load_vector(add_a), b = load_vector(add_b), c = load_vector(mul_c), d = load_vector(mul_d);
    const vector4 due = load_vector(start_x);
    for (int pass = 0; pass < passes_per_check; ++pass)
        run_pass(x, a, b, c, d);
    unsigned lanes = 0;
    for (int lane = 0; lane < 4; ++lane)
        if (!(x[lane] == due[lane]))
            lanes |= 1u << lane;
    return lanes;
}

void munch_sse(void*)
{
    run_checked_loop<run_stretch>();
}

unsigned munch_checked(float lanes[4], unsigned long long checks)
{
    return run_checks<run_stretch>(lanes, checks);
}

void munch_passes(float lanes[4], unsigned long long passes)
{
    vector4 x;
    std::memcpy(&x, lanes, sizeof x);
    for (unsigned long long pass = 0; pass < passes; ++pass)
        run_pass(x, add_a, add_b, mul_c, mul_d);
    std::memcpy(lanes, &x, sizeof x);
}
