// The full-unit stretches on SSE, one for each kind: every XMM register but
// one or two a chain. Floating point: x = x * P and x = x - y * u a pass,
// with mulps or mulpd and subps or subpd. 32-bit integers: pmulld by c and
// c' between an addition and a subtraction of b. 64-bit integers: shifts
// with additions and subtractions. Compiled for SSE alone; the assembler
// takes the newer instructions of the kinds that need them, and the unit
// table asks the processor for them.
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
extern const worker_stretch full_stretch_sse = {run_full_sse_float, "SSE",     FULL_CHAIN_COUNT, 4,
                                                shape_added,        kind_float};
extern const worker_stretch full_stretch_sse_double = {run_full_sse_double, "SSE",      FULL_CHAIN_COUNT, 2,
                                                       shape_added,         kind_double};
extern const worker_stretch full_stretch_sse_int32 = {run_full_sse_int32, "SSE",     FUSED_CHAIN_COUNT, 4,
                                                      shape_multiplied,   kind_int32};
extern const worker_stretch full_stretch_sse_int64 = {run_full_sse_int64, "SSE",     FULL_CHAIN_COUNT, 2,
                                                      shape_shifted,      kind_int64};

// The ways SSE copies: 16-byte loads and stores aligned (movdqa) and split
// across lines (movdqu), non-temporal stores (movntdq), dwords reversed
// (pshufd), bytes reversed (SSSE3's pshufb), and the string copy (rep movsb).
// clang-format off
DEFINE_COPY_WAY(copy_sse_aligned, 64, "", MOVE_FOUR("movdqa", AS_LOADED, "movdqa", "xmm", 16, 32, 48), "",
    "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_sse_split, 64, "", MOVE_FOUR("movdqu", AS_LOADED, "movdqu", "xmm", 16, 32, 48), "",
    "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_sse_streaming, 64, "", MOVE_FOUR("movdqa", AS_LOADED, "movntdq", "xmm", 16, 32, 48), "sfence\n\t",
    "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_sse_permute, 64, "", MOVE_FOUR("movdqa", "pshufd $0x1b, %%xmm\\r, %%xmm\\r", "movdqa", "xmm", 16, 32, 48), "",
    "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_sse_shuffle, 64, "movdqa (%[k]), %%xmm4\n\t",
    MOVE_FOUR("movdqa", "pshufb %%xmm4, %%xmm\\r", "movdqa", "xmm", 16, 32, 48), "",
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4")
DEFINE_STRING_COPY(copy_string)
// clang-format on

extern const copy_way copy_way_sse_aligned = {copy_sse_aligned, "aligned", 0};
extern const copy_way copy_way_sse_split = {copy_sse_split, "split", copy_split_shift};
extern const copy_way copy_way_sse_streaming = {copy_sse_streaming, "streaming", 0};
extern const copy_way copy_way_sse_permute = {copy_sse_permute, "permute", 0};
extern const copy_way copy_way_sse_shuffle = {copy_sse_shuffle, "shuffle", 0};
extern const copy_way copy_way_string = {copy_string, "string", 0};
