// The registers of the full-unit stretches on x86: the first two or three
// for the chain's constants (full_values.h), the rest one chain each. 64-bit code has 16 vector
// registers (32 with AVX-512), 32-bit code 8. Only declarations and macros
// here: each unit's file is compiled for its unit alone, and an inline
// function shared with the rest of the program could carry its instructions
// out of it.
#pragma once

#include "load_worker_constants.h"
#include "worker_stretch.h"

#if defined(__x86_64__)
#define FULL_CHAINS "2,3,4,5,6,7,8,9,10,11,12,13,14,15"
#define FULL_CHAIN_COUNT 14
#define FULL_CLOBBERS                                                                                          \
    "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", \
        "xmm13", "xmm14", "xmm15"
#define FUSED_WIDE_CHAINS "3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31"
#define FUSED_WIDE_CHAIN_COUNT 29
#define FULL_WIDE_CLOBBERS                                                                                            \
    FULL_CLOBBERS, "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", \
        "xmm27", "xmm28", "xmm29", "xmm30", "xmm31"
#else
#define FULL_CHAINS "2,3,4,5,6,7"
#define FULL_CHAIN_COUNT 6
#define FULL_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define FUSED_WIDE_CHAINS "3,4,5,6,7"
#define FUSED_WIDE_CHAIN_COUNT 5
#define FULL_WIDE_CLOBBERS FULL_CLOBBERS
#endif

// The loop's count, and the hot loop after it, at the start of a cache line
// of its own, so that its speed does not hang on where the linker puts it.
#define COUNT_AND_LOOP ".p2align 6\n\tmov %[passes], %[n]\n1:\n\t"

// One instruction for every chain register \r.
#define FOR_CHAINS(list, instruction) ".irp r," list "\n\t" instruction "\n\t.endr\n\t"

// One pass of every chain, op by op across the chains, so that each op of a
// chain waits on the one before it while the others' go on. Constants:
// SSE and AVX a in register 0 and -1 in 1; FMA and AVX-512 2^k - 1 in 0,
// 2^-k - 1 in 1, and AVX-512 b in 2 (full_values.h). With 16 registers the
// 256-bit FMA chain is the two multiply-adds alone: with the addition and
// subtraction between them, a pass would wait longer on its own results
// than 13 chains take to issue, and the unit would idle (measured: 0.71 of
// its throughput).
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
#define FUSED_PASS(list, kind)                                                \
    FOR_CHAINS(list, "vfmadd231ps %%" kind "0, %%" kind "\\r, %%" kind "\\r") \
    FOR_CHAINS(list, "vaddps %%" kind "2, %%" kind "\\r, %%" kind "\\r")      \
    FOR_CHAINS(list, "vsubps %%" kind "2, %%" kind "\\r, %%" kind "\\r")      \
    FOR_CHAINS(list, "vfmadd231ps %%" kind "1, %%" kind "\\r, %%" kind "\\r")
#define FMA_PASS                                                      \
    FOR_CHAINS(FULL_CHAINS, "vfmadd231ps %%ymm0, %%ymm\\r, %%ymm\\r") \
    FOR_CHAINS(FULL_CHAINS, "vfmadd231ps %%ymm1, %%ymm\\r, %%ymm\\r")
#define AVX512_PASS FUSED_PASS(FUSED_WIDE_CHAINS, "zmm")

// The check of the 256-bit stretches, after their loop: every chain stored
// for the report, compared with its value due, the compares' lanes ORed
// together and their sign bits taken, with the chains' first register at
// `first` times 32 bytes into the arrays. The SSE code after it must not pay
// for dirty upper halves.
#define YMM_CHECK(list, first)                                           \
    FOR_CHAINS(list, "vmovaps %%ymm\\r, 32*\\r-32*" #first "(%[found])") \
    "vxorps %%ymm0, %%ymm0, %%ymm0\n\t" FOR_CHAINS(                                 \
        list, "vcmpneqps 32*\\r-32*" #first "(%[due]), %%ymm\\r, %%ymm\\r\n\t"        \
              "vorps %%ymm\\r, %%ymm0, %%ymm0") "vmovmskps %%ymm0, %[n]\n\t"            \
    "vzeroupper\n\t"

// What every x86 full stretch's asm statement is given: the loop's count
// comes back as the check's result.
#define FULL_OPERANDS(wrong, data)                                                                                \
    : [n] "=&r"(wrong)                                                                                         \
    : [start] "r"((data).start), [due] "r"((data).due), [factors] "r"((data).factors), [found] "r"((data).found), \
      [passes] "i"(passes_per_check)
