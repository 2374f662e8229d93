// The worker on the 64-bit ARM NEON unit: the same chain as on x86, with
// fadd and fmul on four single-precision lanes.
#include "load_worker.h"

#include <cstring>

#include "load_worker_constants.h"

// One pass: X = A + X, X = B + X, X = C * X, X = D * X, one dependent chain on
// one vector register. The endless loop and munch_passes share this text.
#define MUNCH_PASS                       \
    "fadd %[x].4s, %[a].4s, %[x].4s\n\t" \
    "fadd %[x].4s, %[b].4s, %[x].4s\n\t" \
    "fmul %[x].4s, %[c].4s, %[x].4s\n\t" \
    "fmul %[x].4s, %[d].4s, %[x].4s\n\t"

void munch_sse(void*)
{
    vector4 x = {0.0f, 0.0f, 0.0f, 0.0f};
    // The whole loop is one volatile asm statement, so no optimiser can drop
    // it, shorten it or fold its arithmetic; X never leaves its register.
    __asm__ volatile("1:\n\t" MUNCH_PASS "b 1b"
                     : [x] "+w"(x)
                     : [a] "w"(add_a), [b] "w"(add_b), [c] "w"(mul_c), [d] "w"(mul_d));
    __builtin_unreachable();
}

void munch_passes(float lanes[4], unsigned long long passes)
{
    vector4 x;
    std::memcpy(&x, lanes, sizeof x);
    const vector4 a = add_a, b = add_b, c = mul_c, d = mul_d;
    for (unsigned long long pass = 0; pass < passes; ++pass)
        __asm__ volatile(MUNCH_PASS : [x] "+w"(x) : [a] "w"(a), [b] "w"(b), [c] "w"(c), [d] "w"(d));
    std::memcpy(lanes, &x, sizeof x);
}
