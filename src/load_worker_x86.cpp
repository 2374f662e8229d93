// The worker on the x86 SSE unit (32-bit x86 needs SSE only, not SSE2).
#include "load_worker.h"

#include <cstring>

#include "load_worker_checked.h"
#include "load_worker_constants.h"

// One pass: X = A + X, X = B + X, X = C * X, X = D * X, one dependent chain on
// one XMM register. The checked loop and munch_passes share this text.
#define MUNCH_PASS         \
    "addps %[a], %[x]\n\t" \
    "addps %[b], %[x]\n\t" \
    "mulps %[c], %[x]\n\t" \
    "mulps %[d], %[x]\n\t"

// One checked stretch, a single volatile asm statement, so that no optimiser
// can drop it, shorten it or fold its arithmetic. X, the constants and the
// value due come from memory each time, so a fault in a register does not
// outlive its stretch. Then passes_per_check passes, with nothing in the
// loop but the chain and its count, and the compare: the lanes where X is
// not the value due (a NaN never is), one bit each, or 0. Every register is
// an early-clobbered output, so none can share one with another.
__attribute__((always_inline)) static inline unsigned run_stretch(const vector4& start, vector4& x)
{
    vector4 a, b, c, d, compared;
    unsigned count_then_lanes;
    __asm__ volatile(
        "movaps %[start], %[x]\n\t"
        "movaps %[add_a], %[a]\n\t"
        "movaps %[add_b], %[b]\n\t"
        "movaps %[mul_c], %[c]\n\t"
        "movaps %[mul_d], %[d]\n\t"
        "mov %[passes], %[n]\n"
        "1:\n\t" MUNCH_PASS
        "dec %[n]\n\t"
        "jnz 1b\n\t"
        "movaps %[x], %[t]\n\t"
        "cmpneqps %[due], %[t]\n\t"
        "movmskps %[t], %[n]\n\t"
        : [x] "=&x"(x), [a] "=&x"(a), [b] "=&x"(b), [c] "=&x"(c), [d] "=&x"(d), [t] "=&x"(compared),
          [n] "=&r"(count_then_lanes)
        : [start] "m"(start), [add_a] "m"(add_a), [add_b] "m"(add_b), [mul_c] "m"(mul_c), [mul_d] "m"(mul_d),
          [due] "m"(start_x), [passes] "i"(passes_per_check));
    return count_then_lanes;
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
    const vector4 a = add_a, b = add_b, c = mul_c, d = mul_d;
    for (unsigned long long pass = 0; pass < passes; ++pass)
        __asm__ volatile(MUNCH_PASS : [x] "+x"(x) : [a] "x"(a), [b] "x"(b), [c] "x"(c), [d] "x"(d));
    std::memcpy(lanes, &x, sizeof x);
}
