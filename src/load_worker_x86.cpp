// The worker on the x86 SSE unit (32-bit x86 needs SSE only, not SSE2).
#include "load_worker.h"

#include <cstring>

#include "load_worker_constants.h"

// One pass: X = A + X, X = B + X, X = C * X, X = D * X, one dependent chain on
// one XMM register. The endless loop and munch_passes share this text.
#define MUNCH_PASS         \
    "addps %[a], %[x]\n\t" \
    "addps %[b], %[x]\n\t" \
    "mulps %[c], %[x]\n\t" \
    "mulps %[d], %[x]\n\t"

void munch_sse(void*)
{
    vector4 x = {0.0f, 0.0f, 0.0f, 0.0f};
    // The whole loop is one volatile asm statement, so no optimiser can drop
    // it, shorten it or fold its arithmetic; X never leaves its register.
    __asm__ volatile("1:\n\t" MUNCH_PASS "jmp 1b"
                     : [x] "+x"(x)
                     : [a] "x"(add_a), [b] "x"(add_b), [c] "x"(mul_c), [d] "x"(mul_d));
    __builtin_unreachable();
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
