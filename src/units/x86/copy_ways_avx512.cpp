// The ways AVX-512 copies, 64-byte registers: loads and stores aligned
// (vmovdqa64) and split across lines (vmovdqu64), non-temporal stores
// (vmovntdq), dwords reversed (vpermd), a gather through an index reversed
// within each block (vpgatherdd), and with AVX-512BW the bytes of each 16
// reversed (vpshufb).
// Compiled for AVX-512F; the unit table asks the processor for AVX-512BW's.
#include "units/x86/copy_ways_avx512.h"

#include "units/x86/stretch_macros_x86.h"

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
