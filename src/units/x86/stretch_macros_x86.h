// The registers and words of the full-unit stretches on x86: register 0
// holds u, and an added stretch keeps register 1 for its products, a wide
// fused one for its addend (worker/full_values.h); every other register is
// a chain. 64-bit code has 16 vector registers (32 with AVX-512), 32-bit
// code 8.
#pragma once

#include "units/stretch_vocabulary.h"

#if defined(__x86_64__)
#define FULL_CHAINS "2,3,4,5,6,7,8,9,10,11,12,13,14,15"
#define FULL_CHAIN_COUNT 14
#define FUSED_CHAINS "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"
#define FUSED_CHAIN_COUNT 15
#define FULL_CLOBBERS                                                                                          \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", \
        "xmm13", "xmm14", "xmm15"
#define WIDE_CHAINS "2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31"
#define WIDE_CHAIN_COUNT 30
#define WIDE_CLOBBERS                                                                                                 \
    FULL_CLOBBERS, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", \
        "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"
#else
#define FULL_CHAINS "2,3,4,5,6,7"
#define FULL_CHAIN_COUNT 6
#define FUSED_CHAINS "1,2,3,4,5,6,7"
#define FUSED_CHAIN_COUNT 7
#define FULL_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define WIDE_CHAINS "2,3,4,5,6,7"
#define WIDE_CHAIN_COUNT 6
#define WIDE_CLOBBERS FULL_CLOBBERS
#endif

// clang-format off

// The counted loop around a pass.
#define COUNT_AND_LOOP ALIGNED_LOOP("mov %[passes], %[n]")
#define LOOP_BACK      \
    "dec %[n]\n\t"     \
    "jnz 1b\n\t"

// Chain register \r's vector of `bytes` in the array `base` (start, due or
// found), where the chain in register `first` comes first.
#define CHAIN_AT(bytes, first, base) #bytes "*\\r-" #bytes "*" #first "(%[" #base "])"

// Every chain loaded from the start values, in `move`'s register kind.
#define LOAD_CHAINS(list, move, kind, bytes, first) \
    FOR_CHAINS(list, move " " CHAIN_AT(bytes, first, start) ", %%" kind "\\r")

// Chain register \r's vector of `bytes` among the constants: its
// multiplicand, or its partner in a stretch of `count` chains
// (worker/full_values.h lays them out), where the chain in register `first`
// comes first.
#define FACTOR_AT(bytes, first, skip) #bytes "*\\r-" #bytes "*" #first "+" #bytes "*" skip "(%[factors])"
#define MULTIPLICAND_AT(bytes, first) FACTOR_AT(bytes, first, "2")
#define PARTNER_AT(bytes, first, count) FACTOR_AT(bytes, first, "(2+" TEXT_OF(count) ")")

// One pass of every chain, op by op across the chains, so that each op of a
// chain waits on the one before it while the others' go on. Each chain's
// multiplicand and partner are read from memory, as there are too few
// registers for them: the load ports are otherwise idle.
#define SSE_PASS                                                                   \
    FOR_CHAINS(FULL_CHAINS, "mulps " MULTIPLICAND_AT(16, 2) ", %%xmm\\r")            \
    FOR_CHAINS(FULL_CHAINS, "movaps %%xmm0, %%xmm1\n\t"                             \
                            "mulps " PARTNER_AT(16, 2, FULL_CHAIN_COUNT) ", %%xmm1\n\t" \
                            "subps %%xmm1, %%xmm\\r")
#define AVX_PASS                                                                           \
    FOR_CHAINS(FULL_CHAINS, "vmulps " MULTIPLICAND_AT(32, 2) ", %%ymm\\r, %%ymm\\r")          \
    FOR_CHAINS(FULL_CHAINS, "vmulps " PARTNER_AT(32, 2, FULL_CHAIN_COUNT) ", %%ymm0, %%ymm1\n\t" \
                            "vsubps %%ymm1, %%ymm\\r, %%ymm\\r")
#define FMA_PASS                                                                         \
    FOR_CHAINS(FUSED_CHAINS, "vfmadd231ps " MULTIPLICAND_AT(32, 1) ", %%ymm\\r, %%ymm\\r") \
    FOR_CHAINS(FUSED_CHAINS, "vfnmadd231ps " PARTNER_AT(32, 1, FUSED_CHAIN_COUNT) ", %%ymm0, %%ymm\\r")
#define AVX512_PASS                                                                     \
    FOR_CHAINS(WIDE_CHAINS, "vfmadd231ps " MULTIPLICAND_AT(64, 2) ", %%zmm\\r, %%zmm\\r") \
    FOR_CHAINS(WIDE_CHAINS, "vaddps %%zmm1, %%zmm\\r, %%zmm\\r")                        \
    FOR_CHAINS(WIDE_CHAINS, "vfnmadd231ps " PARTNER_AT(64, 2, WIDE_CHAIN_COUNT) ", %%zmm0, %%zmm\\r") \
    FOR_CHAINS(WIDE_CHAINS, "vsubps %%zmm1, %%zmm\\r, %%zmm\\r")

// The checks, one per register width, after the loop: every chain stored for
// the report, compared with its value due, and the compares' lanes ORed
// together; the result is nonzero where any lane is wrong. The SSE code after
// the wide ones must not pay for dirty upper halves.
#define XMM_CHECK(list, first)                                     \
    FOR_CHAINS(list, "movaps %%xmm\\r, " CHAIN_AT(16, first, found)) \
    "xorps %%xmm0, %%xmm0\n\t"                                       \
    FOR_CHAINS(list, "cmpneqps " CHAIN_AT(16, first, due) ", %%xmm\\r\n\t" \
                     "orps %%xmm\\r, %%xmm0")                        \
    "movmskps %%xmm0, %[n]\n\t"
#define YMM_CHECK(list, first)                                              \
    FOR_CHAINS(list, "vmovaps %%ymm\\r, " CHAIN_AT(32, first, found))       \
    "vxorps %%ymm0, %%ymm0, %%ymm0\n\t"                                     \
    FOR_CHAINS(list, "vcmpneqps " CHAIN_AT(32, first, due) ", %%ymm\\r, %%ymm\\r\n\t" \
                     "vorps %%ymm\\r, %%ymm0, %%ymm0")                      \
    "vmovmskps %%ymm0, %[n]\n\t"                                            \
    "vzeroupper\n\t"
#define ZMM_CHECK(list, first)                                              \
    FOR_CHAINS(list, "vmovaps %%zmm\\r, " CHAIN_AT(64, first, found))       \
    "kxorw %%k2, %%k2, %%k2\n\t"                                            \
    FOR_CHAINS(list, "vcmpneqps " CHAIN_AT(64, first, due) ", %%zmm\\r, %%k1\n\t" \
                     "korw %%k1, %%k2, %%k2")                               \
    "kmovw %%k2, %[n]\n\t"                                                  \
    "vzeroupper\n\t"

// clang-format on

// What every x86 full stretch's asm statement is given: the loop's count
// comes back as the check's result.
#define FULL_OPERANDS(wrong, data)                                                                                \
    : [n] "=&r"(wrong)                                                                                            \
    : [start] "r"((data).start), [due] "r"((data).due), [factors] "r"((data).factors), [found] "r"((data).found), \
      [passes] "i"(passes_per_check)
