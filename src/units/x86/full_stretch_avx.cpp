// The full-unit stretches on AVX, one for each kind: every YMM register but
// one or two a chain. Floating point: x = x * P and x = x - y * u a pass,
// with vmulps or vmulpd and vsubps or vsubpd. The integer kinds need AVX2
// for 256-bit lanes: vpmulld by c and c' for 32 bits, shifts for 64.
// Compiled for AVX alone.
#include "units/x86/full_stretch_avx.h"

#include "units/x86/stretch_macros_x86.h"

// clang-format off
DEFINE_FULL_STRETCH(run_full_avx_float,
    "vmovaps (%[factors]), %%ymm0\n\t" LOAD_CHAINS(FULL_CHAINS, "vmovaps", "ymm", 32, 2),
    AVX_PASS("s"), YMM_CHECK(FULL_CHAINS, 2, "s"), FULL_CLOBBERS)
DEFINE_FULL_STRETCH(run_full_avx_double,
    "vmovapd (%[factors]), %%ymm0\n\t" LOAD_CHAINS(FULL_CHAINS, "vmovapd", "ymm", 32, 2),
    AVX_PASS("d"), YMM_CHECK(FULL_CHAINS, 2, "d"), FULL_CLOBBERS)
DEFINE_SHARED_STRETCH(run_full_avx_int32,
    "vmovdqa 32(%[factors]), %%ymm0\n\t" LOAD_CHAINS(FUSED_CHAINS, "vmovdqa", "ymm", 32, 1),
    AVX2_MULTIPLIED_PASS, YMM_INTEGER_CHECK(FUSED_CHAINS, 1), FULL_CLOBBERS)
DEFINE_SHARED_STRETCH(run_full_avx_int64,
    "vmovdqa 32(%[factors]), %%ymm0\n\t" LOAD_CHAINS(FULL_CHAINS, "vmovdqa", "ymm", 32, 2),
    AVX2_SHIFTED_PASS, YMM_INTEGER_CHECK(FULL_CHAINS, 2), FULL_CLOBBERS)
// clang-format on

CHECK_STRETCH_FITS(FUSED_CHAIN_COUNT, 8, kind_int32);
extern const worker_stretch full_stretch_avx = {.run = run_full_avx_float,
                                                .title = "AVX",
                                                .chains = FULL_CHAIN_COUNT,
                                                .lanes = 8,
                                                .shape = shape_added,
                                                .kind = kind_float};
extern const worker_stretch full_stretch_avx_double = {.run = run_full_avx_double,
                                                       .title = "AVX",
                                                       .chains = FULL_CHAIN_COUNT,
                                                       .lanes = 4,
                                                       .shape = shape_added,
                                                       .kind = kind_double};
extern const worker_stretch full_stretch_avx_int32 = {.run = run_full_avx_int32,
                                                      .title = "AVX",
                                                      .chains = FUSED_CHAIN_COUNT,
                                                      .lanes = 8,
                                                      .shape = shape_multiplied,
                                                      .kind = kind_int32};
extern const worker_stretch full_stretch_avx_int64 = {.run = run_full_avx_int64,
                                                      .title = "AVX",
                                                      .chains = FULL_CHAIN_COUNT,
                                                      .lanes = 4,
                                                      .shape = shape_shifted,
                                                      .kind = kind_int64};
