// The full-unit stretches on AVX-512, one for each kind. Floating point:
// every ZMM register but two a chain, x * P and back with vfmadd231ps or pd
// and vfnmadd231ps or pd, and an addend added and taken away between, for
// the adders. Integers: every ZMM register but one a chain, vpmulld (or
// AVX-512DQ's vpmullq) by c and c' between an addition and a subtraction of
// b. Compiled for AVX-512F alone.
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
extern const worker_stretch full_stretch_avx512 = {run_full_avx512_float,   "AVX-512", WIDE_CHAIN_COUNT, 16,
                                                   shape_fused_with_addend, kind_float};
extern const worker_stretch full_stretch_avx512_double = {run_full_avx512_double,  "AVX-512",  WIDE_CHAIN_COUNT, 8,
                                                          shape_fused_with_addend, kind_double};
extern const worker_stretch full_stretch_avx512_int32 = {run_full_avx512_int32, "AVX-512", WIDE_INTEGER_CHAIN_COUNT, 16,
                                                         shape_multiplied,      kind_int32};
extern const worker_stretch full_stretch_avx512_int64 = {run_full_avx512_int64, "AVX-512", WIDE_INTEGER_CHAIN_COUNT, 8,
                                                         shape_multiplied,      kind_int64};

// The ways AVX-512 copies, 64-byte registers: loads and stores aligned
// (vmovdqa64) and split across lines (vmovdqu64), non-temporal stores
// (vmovntdq), dwords reversed (vpermd), a gather through an index reversed
// within each block (vpgatherdd), and with AVX-512BW the bytes of each 16
// reversed (vpshufb).
#define ZMM_GATHER(g)                                     \
    "kxnorw %%k1, %%k1, %%k1\n\t"                         \
    "vpgatherdd (%[from], %%zmm1, 4), %%zmm0%{%%k1%}\n\t" \
    "vpsubd %%zmm6, %%zmm1, %%zmm1\n\t"                   \
    "vmovdqa64 %%zmm0, " #g "*64(%[to])\n\t"
// clang-format off
DEFINE_COPY_WAY(copy_avx512_aligned, 256, "", MOVE_FOUR("vmovdqa64", AS_LOADED, "vmovdqa64", "zmm", 64, 128, 192),
    "vzeroupper\n\t", "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_avx512_split, 256, "", MOVE_FOUR("vmovdqu64", AS_LOADED, "vmovdqu64", "zmm", 64, 128, 192),
    "vzeroupper\n\t", "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_avx512_streaming, 256, "", MOVE_FOUR("vmovdqa64", AS_LOADED, "vmovntdq", "zmm", 64, 128, 192),
    "sfence\n\tvzeroupper\n\t", "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_avx512_permute, 256, "vmovdqu64 64(%[k]), %%zmm4\n\t",
    MOVE_FOUR("vmovdqa64", "vpermd %%zmm\\r, %%zmm4, %%zmm\\r", "vmovdqa64", "zmm", 64, 128, 192),
    "vzeroupper\n\t", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4")
DEFINE_COPY_WAY(copy_avx512_shuffle, 256, "vmovdqu64 (%[k]), %%zmm4\n\t",
    MOVE_FOUR("vmovdqa64", "vpshufb %%zmm4, %%zmm\\r, %%zmm\\r", "vmovdqa64", "zmm", 64, 128, 192),
    "vzeroupper\n\t", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4")
DEFINE_COPY_WAY(copy_avx512_gather, 512, "vmovdqu64 320(%[k]), %%zmm6\n\t",
    "vmovdqu64 192(%[k]), %%zmm1\n\t"
    ZMM_GATHER(0) ZMM_GATHER(1) ZMM_GATHER(2) ZMM_GATHER(3) ZMM_GATHER(4) ZMM_GATHER(5) ZMM_GATHER(6) ZMM_GATHER(7),
    "vzeroupper\n\t", "xmm0", "xmm1", "xmm6", "k1")
// clang-format on

extern const copy_way copy_way_avx512_aligned = {copy_avx512_aligned, "aligned", 0};
extern const copy_way copy_way_avx512_split = {copy_avx512_split, "split", copy_split_shift};
extern const copy_way copy_way_avx512_streaming = {copy_avx512_streaming, "streaming", 0};
extern const copy_way copy_way_avx512_permute = {copy_avx512_permute, "permute", 0};
extern const copy_way copy_way_avx512_shuffle = {copy_avx512_shuffle, "shuffle", 0};
extern const copy_way copy_way_avx512_gather = {copy_avx512_gather, "gather", 0};
