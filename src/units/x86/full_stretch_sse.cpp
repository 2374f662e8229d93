// The full-unit stretches on SSE, one for each kind: every XMM register but
// one or two a chain. Floating point: x = x * P and x = x - y * u a pass,
// with mulps or mulpd and subps or subpd. 32-bit integers: pmulld by c and
// c' between an addition and a subtraction of b. 64-bit integers: shifts
// with additions and subtractions. Compiled for SSE alone; the assembler
// takes the newer instructions of the kinds that need them, and the unit
// table asks the processor for them.
#include "units/x86/full_stretch_sse.h"

#include "units/x86/stretch_macros_x86.h"

// clang-format off
DEFINE_FULL_STRETCH(run_full_sse_float,
    "movaps (%[factors]), %%xmm0\n\t" LOAD_CHAINS(FULL_CHAINS, "movaps", "xmm", 16, 2),
    SSE_PASS("s"), XMM_CHECK(FULL_CHAINS, 2, "s"), FULL_CLOBBERS)
DEFINE_FULL_STRETCH(run_full_sse_double,
    "movapd (%[factors]), %%xmm0\n\t" LOAD_CHAINS(FULL_CHAINS, "movapd", "xmm", 16, 2),
    SSE_PASS("d"), XMM_CHECK(FULL_CHAINS, 2, "d"), FULL_CLOBBERS)
DEFINE_FULL_STRETCH(run_full_sse_int32,
    "movdqa 16(%[factors]), %%xmm0\n\t" LOAD_CHAINS(FUSED_CHAINS, "movdqa", "xmm", 16, 1),
    SSE_MULTIPLIED_PASS, XMM_INTEGER_CHECK(FUSED_CHAINS, 1), FULL_CLOBBERS)
DEFINE_FULL_STRETCH(run_full_sse_int64,
    "movdqa 16(%[factors]), %%xmm0\n\t" LOAD_CHAINS(FULL_CHAINS, "movdqa", "xmm", 16, 2),
    SSE_SHIFTED_PASS, XMM_INTEGER_CHECK(FULL_CHAINS, 2), FULL_CLOBBERS)
// clang-format on

CHECK_STRETCH_FITS(FUSED_CHAIN_COUNT, 4, kind_int32);
extern const worker_stretch full_stretch_sse = {.run = run_full_sse_float,
                                                .title = "SSE",
                                                .chains = FULL_CHAIN_COUNT,
                                                .lanes = 4,
                                                .shape = shape_added,
                                                .kind = kind_float};
extern const worker_stretch full_stretch_sse_double = {.run = run_full_sse_double,
                                                       .title = "SSE",
                                                       .chains = FULL_CHAIN_COUNT,
                                                       .lanes = 2,
                                                       .shape = shape_added,
                                                       .kind = kind_double};
extern const worker_stretch full_stretch_sse_int32 = {.run = run_full_sse_int32,
                                                      .title = "SSE",
                                                      .chains = FUSED_CHAIN_COUNT,
                                                      .lanes = 4,
                                                      .shape = shape_multiplied,
                                                      .kind = kind_int32};
extern const worker_stretch full_stretch_sse_int64 = {.run = run_full_sse_int64,
                                                      .title = "SSE",
                                                      .chains = FULL_CHAIN_COUNT,
                                                      .lanes = 2,
                                                      .shape = shape_shifted,
                                                      .kind = kind_int64};
