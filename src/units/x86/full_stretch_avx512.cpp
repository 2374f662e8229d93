// The full-unit stretches on AVX-512, one for each kind. Floating point:
// every ZMM register but two a chain, x * P and back with vfmadd231ps or pd
// and vfnmadd231ps or pd, and an addend added and taken away between, for
// the adders. Integers: every ZMM register but one a chain, vpmulld (or
// AVX-512DQ's vpmullq) by c and c' between an addition and a subtraction of
// b. Compiled for AVX-512F alone.
#include "units/x86/full_stretch_avx512.h"

#include "units/x86/stretch_macros_x86.h"

#define WIDE_SETUP(move) \
    "vmovaps (%[factors]), %%zmm0\n\tvmovaps 64(%[factors]), %%zmm1\n\t" LOAD_CHAINS(WIDE_CHAINS, move, "zmm", 64, 2)
#define WIDE_INTEGER_SETUP \
    "vmovdqa64 64(%[factors]), %%zmm0\n\t" LOAD_CHAINS(WIDE_INTEGER_CHAINS, "vmovdqa64", "zmm", 64, 1)

// clang-format off
DEFINE_FULL_STRETCH(run_full_avx512_float, WIDE_SETUP("vmovaps"),
    AVX512_PASS("s"), ZMM_CHECK(WIDE_CHAINS, 2, "s"), "k1", "k2", WIDE_CLOBBERS)
DEFINE_FULL_STRETCH(run_full_avx512_double, WIDE_SETUP("vmovapd"),
    AVX512_PASS("d"), ZMM_CHECK(WIDE_CHAINS, 2, "d"), "k1", "k2", WIDE_CLOBBERS)
DEFINE_FULL_STRETCH(run_full_avx512_int32, WIDE_INTEGER_SETUP,
    AVX512_MULTIPLIED_PASS("d"), ZMM_INTEGER_CHECK(WIDE_INTEGER_CHAINS, 1, "d"), "k1", "k2", WIDE_CLOBBERS)
DEFINE_FULL_STRETCH(run_full_avx512_int64, WIDE_INTEGER_SETUP,
    AVX512_MULTIPLIED_PASS("q"), ZMM_INTEGER_CHECK(WIDE_INTEGER_CHAINS, 1, "q"), "k1", "k2", WIDE_CLOBBERS)
// clang-format on

CHECK_STRETCH_FITS(WIDE_INTEGER_CHAIN_COUNT, 16, kind_int32);
extern const worker_stretch full_stretch_avx512 = {.run = run_full_avx512_float,
                                                   .title = "AVX-512",
                                                   .chains = WIDE_CHAIN_COUNT,
                                                   .lanes = 16,
                                                   .shape = shape_fused_with_addend,
                                                   .kind = kind_float};
extern const worker_stretch full_stretch_avx512_double = {.run = run_full_avx512_double,
                                                          .title = "AVX-512",
                                                          .chains = WIDE_CHAIN_COUNT,
                                                          .lanes = 8,
                                                          .shape = shape_fused_with_addend,
                                                          .kind = kind_double};
extern const worker_stretch full_stretch_avx512_int32 = {.run = run_full_avx512_int32,
                                                         .title = "AVX-512",
                                                         .chains = WIDE_INTEGER_CHAIN_COUNT,
                                                         .lanes = 16,
                                                         .shape = shape_multiplied,
                                                         .kind = kind_int32};
extern const worker_stretch full_stretch_avx512_int64 = {.run = run_full_avx512_int64,
                                                         .title = "AVX-512",
                                                         .chains = WIDE_INTEGER_CHAIN_COUNT,
                                                         .lanes = 8,
                                                         .shape = shape_multiplied,
                                                         .kind = kind_int64};
