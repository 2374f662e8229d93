// The full-unit stretch on AVX: every YMM register a chain of eight lanes,
// x = (x + a) * -1 twice a pass, with vaddps and vmulps. Compiled for AVX alone.
#include "full_worker_x86.h"

static unsigned run_full_avx(const stretch_data& data)
{
    unsigned count_then_wrong;
    __asm__ volatile(
        "vmovaps (%[factors]), %%ymm0\n\t"
        "vmovaps 32(%[factors]), %%ymm1\n\t" FOR_CHAINS(FULL_CHAINS, "vmovaps 32*\\r-64(%[start]), %%ymm\\r")
            COUNT_AND_LOOP AVX_PASS
        "dec %[n]\n\t"
        "jnz 1b\n\t" YMM_CHECK(FULL_CHAINS, 2) FULL_OPERANDS(count_then_wrong, data)
        : "cc", "memory", FULL_CLOBBERS);
    return count_then_wrong;
}

extern const worker_stretch full_stretch_avx = {run_full_avx, "AVX", FULL_CHAIN_COUNT, 8, false, 4};
