// The default worker's stretch on the 64-bit ARM NEON unit: the same chain as
// on x86, with fadd and fmul on four single-precision lanes.
#include "stretch/default_chain.h"
#include "stretch/worker_stretch.h"

// One pass: X = A + X, X = B + X, X = C * X, X = D * X, one dependent chain on
// one vector register. The stretch and the pass loop share this text.
#define MUNCH_PASS                       \
    "fadd %[x].4s, %[a].4s, %[x].4s\n\t" \
    "fadd %[x].4s, %[b].4s, %[x].4s\n\t" \
    "fmul %[x].4s, %[c].4s, %[x].4s\n\t" \
    "fmul %[x].4s, %[d].4s, %[x].4s\n\t"

// Lane i's bit of the check's result.
typedef unsigned lanes4 __attribute__((vector_size(16)));
static const lanes4 lane_flags = {1, 2, 4, 8};

// One checked stretch, a single volatile asm statement, so that no optimiser
// can drop it, shorten it or fold its arithmetic. X, the constants and the
// value due come from memory each time, so a fault in a register does not
// outlive its stretch. Then passes_per_check passes, with nothing in the
// loop but the chain and its count; X is stored for the report and compared:
// the lanes where it is not the value due (a NaN never is), one bit each,
// or 0. Every register is an early-clobbered output, so none can share one
// with another.
static unsigned run_default_neon(const stretch_data& data)
{
    vector4 x, a, b, c, d, due, compared;
    unsigned count_then_lanes;
    __asm__ volatile(
        "ldr %q[x], [%[start]]\n\t"
        "ldr %q[a], %[add_a]\n\t"
        "ldr %q[b], %[add_b]\n\t"
        "ldr %q[c], %[mul_c]\n\t"
        "ldr %q[d], %[mul_d]\n\t"
        "ldr %q[e], [%[due]]\n\t"
        "mov %w[n], %[passes]\n"
        "1:\n\t" MUNCH_PASS
        "subs %w[n], %w[n], #1\n\t"
        "b.ne 1b\n\t"
        "str %q[x], [%[found]]\n\t"
        // All ones in each lane that is not equal, then one bit a lane.
        "fcmeq %[t].4s, %[x].4s, %[e].4s\n\t"
        "mvn %[t].16b, %[t].16b\n\t"
        "and %[t].16b, %[t].16b, %[lane_flags].16b\n\t"
        "addv %s[t], %[t].4s\n\t"
        "fmov %w[n], %s[t]\n\t"
        : [x] "=&w"(x), [a] "=&w"(a), [b] "=&w"(b), [c] "=&w"(c), [d] "=&w"(d), [e] "=&w"(due), [t] "=&w"(compared),
          [n] "=&r"(count_then_lanes)
        : [start] "r"(data.start), [due] "r"(data.due), [found] "r"(data.found), [add_a] "Q"(add_a), [add_b] "Q"(add_b),
          [mul_c] "Q"(mul_c), [mul_d] "Q"(mul_d), [passes] "i"(passes_per_check), [lane_flags] "w"(lane_flags)
        : "cc", "memory");
    return count_then_lanes;
}

extern const worker_stretch default_stretch = {
    .run = run_default_neon, .title = "NEON", .chains = 1, .lanes = 4, .shape = shape_default, .kind = kind_float};

void run_default_passes(vector4& lanes, unsigned long long passes)
{
    // In a register of its own, not through the reference, which would be
    // stored at every pass.
    vector4 x = lanes;
    const vector4 a = add_a, b = add_b, c = mul_c, d = mul_d;
    for (unsigned long long pass = 0; pass < passes; ++pass)
        __asm__ volatile(MUNCH_PASS : [x] "+w"(x) : [a] "w"(a), [b] "w"(b), [c] "w"(c), [d] "w"(d));
    lanes = x;
}
