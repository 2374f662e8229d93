// The full-unit stretches on AVX with FMA3, one for each kind: every YMM
// register but one a chain. Floating point: x * P and back with
// vfmadd231ps or pd and vfnmadd231ps or pd, the heaviest operation the unit
// has. The integer kinds are the AVX unit's own AVX2 stretches: FMA3 has
// nothing for integers. Compiled for AVX and FMA3 alone.
#include "units/x86/full_stretch_fma.h"

#include "units/x86/full_stretch_avx.h"
#include "units/x86/stretch_macros_x86.h"

// clang-format off
DEFINE_FULL_STRETCH(run_full_fma_float,
    "vmovaps (%[factors]), %%ymm0\n\t" LOAD_CHAINS(FUSED_CHAINS, "vmovaps", "ymm", 32, 1),
    FMA_PASS("s"), YMM_CHECK(FUSED_CHAINS, 1, "s"), FULL_CLOBBERS)
DEFINE_FULL_STRETCH(run_full_fma_double,
    "vmovapd (%[factors]), %%ymm0\n\t" LOAD_CHAINS(FUSED_CHAINS, "vmovapd", "ymm", 32, 1),
    FMA_PASS("d"), YMM_CHECK(FUSED_CHAINS, 1, "d"), FULL_CLOBBERS)
// clang-format on

// The AVX unit's (units/x86/full_stretch_avx.cpp).
CHECK_STRETCH_FITS(FUSED_CHAIN_COUNT, 8, kind_float);
extern const worker_stretch full_stretch_fma = {.run = run_full_fma_float,
                                                .title = "AVX with FMA3",
                                                .chains = FUSED_CHAIN_COUNT,
                                                .lanes = 8,
                                                .shape = shape_fused,
                                                .kind = kind_float};
extern const worker_stretch full_stretch_fma_double = {.run = run_full_fma_double,
                                                       .title = "AVX with FMA3",
                                                       .chains = FUSED_CHAIN_COUNT,
                                                       .lanes = 4,
                                                       .shape = shape_fused,
                                                       .kind = kind_double};
extern const worker_stretch full_stretch_fma_int32 = {.run = run_full_avx_int32,
                                                      .title = "AVX with FMA3",
                                                      .chains = FUSED_CHAIN_COUNT,
                                                      .lanes = 8,
                                                      .shape = shape_multiplied,
                                                      .kind = kind_int32};
extern const worker_stretch full_stretch_fma_int64 = {.run = run_full_avx_int64,
                                                      .title = "AVX with FMA3",
                                                      .chains = FULL_CHAIN_COUNT,
                                                      .lanes = 4,
                                                      .shape = shape_shifted,
                                                      .kind = kind_int64};
