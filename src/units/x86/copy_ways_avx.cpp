// The ways AVX copies, 32-byte registers: loads and stores aligned
// (vmovdqa) and split across lines (vmovdqu), non-temporal stores
// (vmovntdq); with AVX2, dwords reversed (vpermd), the bytes of each 16
// reversed (vpshufb), and a gather through an index reversed within each
// block (vpgatherdd). The FMA unit copies with these.
// Compiled for AVX; the unit table asks the processor for AVX2's.
#include "units/x86/copy_ways_avx.h"

#include "units/x86/stretch_macros_x86.h"

#define YMM_GATHER(g)                                     \
    "vpcmpeqd %%ymm2, %%ymm2, %%ymm2\n\t"                 \
    "vpgatherdd %%ymm2, (%[from], %%ymm1, 4), %%ymm0\n\t" \
    "vpsubd %%ymm6, %%ymm1, %%ymm1\n\t"                   \
    "vmovdqa %%ymm0, " #g "*32(%[to])\n\t"
// clang-format off
DEFINE_COPY_WAY(copy_avx_aligned, 128, "", MOVE_FOUR("vmovdqa", AS_LOADED, "vmovdqa", "ymm", 32, 64, 96),
    "vzeroupper\n\t", "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_avx_split, 128, "", MOVE_FOUR("vmovdqu", AS_LOADED, "vmovdqu", "ymm", 32, 64, 96),
    "vzeroupper\n\t", "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_avx_streaming, 128, "", MOVE_FOUR("vmovdqa", AS_LOADED, "vmovntdq", "ymm", 32, 64, 96),
    "sfence\n\tvzeroupper\n\t", "xmm0", "xmm1", "xmm2", "xmm3")
DEFINE_COPY_WAY(copy_avx_permute, 128, "vmovdqu 128(%[k]), %%ymm4\n\t",
    MOVE_FOUR("vmovdqa", "vpermd %%ymm\\r, %%ymm4, %%ymm\\r", "vmovdqa", "ymm", 32, 64, 96),
    "vzeroupper\n\t", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4")
DEFINE_COPY_WAY(copy_avx_shuffle, 128, "vmovdqu (%[k]), %%ymm4\n\t",
    MOVE_FOUR("vmovdqa", "vpshufb %%ymm4, %%ymm\\r, %%ymm\\r", "vmovdqa", "ymm", 32, 64, 96),
    "vzeroupper\n\t", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4")
DEFINE_COPY_WAY(copy_avx_gather, 512, "vmovdqu 384(%[k]), %%ymm6\n\t",
    "vmovdqu 256(%[k]), %%ymm1\n\t"
    YMM_GATHER(0) YMM_GATHER(1) YMM_GATHER(2) YMM_GATHER(3) YMM_GATHER(4) YMM_GATHER(5) YMM_GATHER(6) YMM_GATHER(7)
    YMM_GATHER(8) YMM_GATHER(9) YMM_GATHER(10) YMM_GATHER(11) YMM_GATHER(12) YMM_GATHER(13) YMM_GATHER(14)
    YMM_GATHER(15),
    "vzeroupper\n\t", "xmm0", "xmm1", "xmm2", "xmm6")
// clang-format on

extern const copy_way copy_way_avx_aligned = {copy_avx_aligned, "aligned", 0};
extern const copy_way copy_way_avx_split = {copy_avx_split, "split", copy_split_shift};
extern const copy_way copy_way_avx_streaming = {copy_avx_streaming, "streaming", 0};
extern const copy_way copy_way_avx_permute = {copy_avx_permute, "permute", 0};
extern const copy_way copy_way_avx_shuffle = {copy_avx_shuffle, "shuffle", 0};
extern const copy_way copy_way_avx_gather = {copy_avx_gather, "gather", 0};
