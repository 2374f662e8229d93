// The full-unit stretch on AVX with FMA3: every YMM register but one a chain
// of eight lanes, x * P and back with vfmadd231ps and vfnmadd231ps, the
// heaviest operation the unit has. Compiled for AVX and FMA3 alone.
#include "units/x86/stretch_macros_x86.h"

static unsigned run_full_fma(const stretch_data& data)
{
    unsigned count_then_wrong;
    // clang-format off
    __asm__ volatile(
        "vmovaps (%[factors]), %%ymm0\n\t"
        LOAD_CHAINS(FUSED_CHAINS, "vmovaps", "ymm", 32, 1)
        COUNT_AND_LOOP
        FMA_PASS
        LOOP_BACK
        YMM_CHECK(FUSED_CHAINS, 1)
        FULL_OPERANDS(count_then_wrong, data)
        : "cc", "memory", FULL_CLOBBERS);
    // clang-format on
    return count_then_wrong;
}

CHECK_STRETCH_FITS(FUSED_CHAIN_COUNT, 8);
extern const worker_stretch full_stretch_fma = {run_full_fma, "AVX with FMA3", FUSED_CHAIN_COUNT, 8, shape_fused};
