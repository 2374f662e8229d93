// The full-unit stretch on AVX: every YMM register but two a chain of eight
// lanes, x = x * P and x = x - y * u a pass, with vmulps and vsubps.
// Compiled for AVX alone.
#include "units/x86/stretch_macros_x86.h"

static unsigned run_full_avx(const stretch_data& data)
{
    unsigned count_then_wrong;
    // clang-format off
    __asm__ volatile(
        "vmovaps (%[factors]), %%ymm0\n\t"
        LOAD_CHAINS(FULL_CHAINS, "vmovaps", "ymm", 32, 2)
        COUNT_AND_LOOP
        AVX_PASS
        LOOP_BACK
        YMM_CHECK(FULL_CHAINS, 2)
        FULL_OPERANDS(count_then_wrong, data)
        : "cc", "memory", FULL_CLOBBERS);
    // clang-format on
    return count_then_wrong;
}

CHECK_STRETCH_FITS(FULL_CHAIN_COUNT, 8);
extern const worker_stretch full_stretch_avx = {run_full_avx, "AVX", FULL_CHAIN_COUNT, 8, shape_added};
