// The registers and words of the full-unit stretches on x86: the first two or
// three registers hold the chain's constants (worker/full_values.h), the
// rest one chain each. 64-bit code has 16 vector registers (32 with
// AVX-512), 32-bit code 8.
#pragma once

#include "units/stretch_vocabulary.h"

#if defined(__x86_64__)
#define FULL_CHAINS "2,3,4,5,6,7,8,9,10,11,12,13,14,15"
#define FULL_CHAIN_COUNT 14
#define FULL_CLOBBERS                                                                                          \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", \
        "xmm13", "xmm14", "xmm15"
#define WIDE_CHAINS "3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31"
#define WIDE_CHAIN_COUNT 29
#define WIDE_CLOBBERS                                                                                                 \
    FULL_CLOBBERS, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", \
        "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"
#else
#define FULL_CHAINS "2,3,4,5,6,7"
#define FULL_CHAIN_COUNT 6
#define FULL_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define WIDE_CHAINS "3,4,5,6,7"
#define WIDE_CHAIN_COUNT 5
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

// One pass of every chain, op by op across the chains, so that each op of a
// chain waits on the one before it while the others' go on. Constants:
// the added chains a in register 0 and -1 in 1; the fused ones 2^k - 1 in
// 0, 2^-k - 1 in 1, and the addend b in 2 (worker/full_values.h). With 16
// registers the 256-bit FMA chain is the two multiply-adds alone: with the
// addition and subtraction between them, a pass would wait longer on its
// own results than 13 chains take to issue, and the unit would idle
// (measured: 0.71 of its throughput).
#define SSE_PASS                                      \
    FOR_CHAINS(FULL_CHAINS, "addps %%xmm0, %%xmm\\r") \
    FOR_CHAINS(FULL_CHAINS, "mulps %%xmm1, %%xmm\\r") \
    FOR_CHAINS(FULL_CHAINS, "addps %%xmm0, %%xmm\\r") \
    FOR_CHAINS(FULL_CHAINS, "mulps %%xmm1, %%xmm\\r")
#define AVX_PASS                                                 \
    FOR_CHAINS(FULL_CHAINS, "vaddps %%ymm0, %%ymm\\r, %%ymm\\r") \
    FOR_CHAINS(FULL_CHAINS, "vmulps %%ymm1, %%ymm\\r, %%ymm\\r") \
    FOR_CHAINS(FULL_CHAINS, "vaddps %%ymm0, %%ymm\\r, %%ymm\\r") \
    FOR_CHAINS(FULL_CHAINS, "vmulps %%ymm1, %%ymm\\r, %%ymm\\r")
#define FMA_PASS                                                      \
    FOR_CHAINS(FULL_CHAINS, "vfmadd231ps %%ymm0, %%ymm\\r, %%ymm\\r") \
    FOR_CHAINS(FULL_CHAINS, "vfmadd231ps %%ymm1, %%ymm\\r, %%ymm\\r")
#define AVX512_PASS                                                   \
    FOR_CHAINS(WIDE_CHAINS, "vfmadd231ps %%zmm0, %%zmm\\r, %%zmm\\r") \
    FOR_CHAINS(WIDE_CHAINS, "vaddps %%zmm2, %%zmm\\r, %%zmm\\r")      \
    FOR_CHAINS(WIDE_CHAINS, "vsubps %%zmm2, %%zmm\\r, %%zmm\\r")      \
    FOR_CHAINS(WIDE_CHAINS, "vfmadd231ps %%zmm1, %%zmm\\r, %%zmm\\r")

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
