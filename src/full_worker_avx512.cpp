// The full-unit stretch on AVX-512: every ZMM register a chain of sixteen
// lanes, x * 2^k and back with vfmadd231ps, and an addend added and taken
// away between, for the adders. Compiled for AVX-512F alone.
#include "full_worker_x86.h"

static unsigned run_full_avx512(const stretch_data& data)
{
    unsigned count_then_wrong;
    __asm__ volatile("vmovaps (%[factors]), %%zmm0\n\t"
                     "vmovaps 64(%[factors]), %%zmm1\n\t"
                     "vmovaps 128(%[factors]), %%zmm2\n\t" FOR_CHAINS(FUSED_WIDE_CHAINS,
                                                                     "vmovaps 64*\\r-192(%[start]), %%zmm\\r")
                     COUNT_AND_LOOP AVX512_PASS
                     "dec %[n]\n\t"
                     "jnz 1b\n\t" FOR_CHAINS(FUSED_WIDE_CHAINS, "vmovaps %%zmm\\r, 64*\\r-192(%[found])")
                     "kxorw %%k2, %%k2, %%k2\n\t" FOR_CHAINS(FUSED_WIDE_CHAINS,
                                                            "vcmpneqps 64*\\r-192(%[due]), %%zmm\\r, %%k1\n\t"
                                                            "korw %%k1, %%k2, %%k2")
                     "kmovw %%k2, %[n]\n\t"
                     // The SSE code after it must not pay for dirty upper halves.
                     "vzeroupper\n\t" FULL_OPERANDS(count_then_wrong, data)
                     : "cc", "memory", "k1", "k2", FULL_WIDE_CLOBBERS);
    return count_then_wrong;
}

extern const worker_stretch full_stretch_avx512 = {run_full_avx512, "AVX-512", FUSED_WIDE_CHAIN_COUNT, 16, true, 6};
