// The default worker's stretch on the x86 SSE unit (32-bit x86 needs SSE
// only, not SSE2).
#include "stretch/default_chain.h"
#include "stretch/worker_stretch.h"

// One pass: X = A + X, X = B + X, X = C * X, X = D * X, one dependent chain on
// one XMM register. The stretch and the pass loop share this text.
#define MUNCH_PASS         \
    "addps %[a], %[x]\n\t" \
    "addps %[b], %[x]\n\t" \
    "mulps %[c], %[x]\n\t" \
    "mulps %[d], %[x]\n\t"

// One checked stretch, a single volatile asm statement, so that no optimiser
// can drop it, shorten it or fold its arithmetic. X, the constants and the
// value due come from memory each time, so a fault in a register does not
// outlive its stretch. Then passes_per_check passes, with nothing in the
// loop but the chain and its count; X is stored for the report and compared:
// the lanes where it is not the value due (a NaN never is), one bit each,
// or 0. Every register is an early-clobbered output, so none can share one
// with another.
static unsigned run_default_sse(const stretch_data& data)
{
    vector4 x, a, b, c, d;
    unsigned count_then_lanes;
    __asm__ volatile(
        "movaps (%[start]), %[x]\n\t"
        "movaps %[add_a], %[a]\n\t"
        "movaps %[add_b], %[b]\n\t"
        "movaps %[mul_c], %[c]\n\t"
        "movaps %[mul_d], %[d]\n\t"
        "mov %[passes], %[n]\n"
        "1:\n\t" MUNCH_PASS
        "dec %[n]\n\t"
        "jnz 1b\n\t"
        "movaps %[x], (%[found])\n\t"
        "cmpneqps (%[due]), %[x]\n\t"
        "movmskps %[x], %[n]\n\t"
        : [x] "=&x"(x), [a] "=&x"(a), [b] "=&x"(b), [c] "=&x"(c), [d] "=&x"(d), [n] "=&r"(count_then_lanes)
        : [start] "r"(data.start), [due] "r"(data.due), [found] "r"(data.found), [add_a] "m"(add_a), [add_b] "m"(add_b),
          [mul_c] "m"(mul_c), [mul_d] "m"(mul_d), [passes] "i"(passes_per_check)
        : "cc", "memory");
    return count_then_lanes;
}

extern const worker_stretch default_stretch = {
    .run = run_default_sse, .title = "SSE", .chains = 1, .lanes = 4, .shape = shape_default, .kind = kind_float};

void run_default_passes(vector4& lanes, unsigned long long passes)
{
    // In a register of its own, not through the reference, which would be
    // stored at every pass.
    vector4 x = lanes;
    const vector4 a = add_a, b = add_b, c = mul_c, d = mul_d;
    for (unsigned long long pass = 0; pass < passes; ++pass)
        __asm__ volatile(MUNCH_PASS : [x] "+x"(x) : [a] "x"(a), [b] "x"(b), [c] "x"(c), [d] "x"(d));
    lanes = x;
}
