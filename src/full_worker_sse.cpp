// The full-unit stretch on SSE: every XMM register a chain of four lanes,
// x = (x + a) * -1 twice a pass, with addps and mulps. Compiled for SSE alone.
#include "full_worker_x86.h"

static unsigned run_full_sse(const stretch_data& data)
{
    unsigned count_then_wrong;
    __asm__ volatile("movaps (%[factors]), %%xmm0\n\t"
                     "movaps 16(%[factors]), %%xmm1\n\t" FOR_CHAINS(FULL_CHAINS, "movaps 16*\\r-32(%[start]), %%xmm\\r")
                     COUNT_AND_LOOP SSE_PASS
                     "dec %[n]\n\t"
                     "jnz 1b\n\t" FOR_CHAINS(FULL_CHAINS, "movaps %%xmm\\r, 16*\\r-32(%[found])")
                     "xorps %%xmm0, %%xmm0\n\t" FOR_CHAINS(FULL_CHAINS, "cmpneqps 16*\\r-32(%[due]), %%xmm\\r\n\t"
                                                                        "orps %%xmm\\r, %%xmm0")
                     "movmskps %%xmm0, %[n]\n\t" FULL_OPERANDS(count_then_wrong, data)
                     : "cc", "memory", FULL_CLOBBERS);
    return count_then_wrong;
}

extern const worker_stretch full_stretch_sse = {run_full_sse, "SSE", FULL_CHAIN_COUNT, 4, false, 4};
