// The full-unit stretch on AVX-512: every ZMM register but two a chain of
// sixteen lanes, x * P and back with vfmadd231ps and vfnmadd231ps, and an
// addend added and taken away between, for the adders. Compiled for
// AVX-512F alone.
#include "units/x86/stretch_macros_x86.h"

static unsigned run_full_avx512(const stretch_data& data)
{
    unsigned count_then_wrong;
    // clang-format off
    __asm__ volatile(
        "vmovaps (%[factors]), %%zmm0\n\t"
        "vmovaps 64(%[factors]), %%zmm1\n\t"
        LOAD_CHAINS(WIDE_CHAINS, "vmovaps", "zmm", 64, 2)
        COUNT_AND_LOOP
        AVX512_PASS
        LOOP_BACK
        ZMM_CHECK(WIDE_CHAINS, 2)
        FULL_OPERANDS(count_then_wrong, data)
        : "cc", "memory", "k1", "k2", WIDE_CLOBBERS);
    // clang-format on
    return count_then_wrong;
}

CHECK_STRETCH_FITS(WIDE_CHAIN_COUNT, 16);
extern const worker_stretch full_stretch_avx512 = {run_full_avx512, "AVX-512", WIDE_CHAIN_COUNT, 16,
                                                   shape_fused_with_addend};
