// The registers and words of the full-unit stretches on x86: register 0
// holds u (b in an integer stretch), and an added stretch keeps register 1
// for its products, a shifted one for x << k, a wide fused one for its
// addend (stretch/full_values.h); every other register is a chain. 64-bit code has 16 vector registers (32 with AVX-512), 32-bit
// code 8.
#pragma once

#include <cstddef>

#include "stretch/copy_way.h"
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
#define WIDE_INTEGER_CHAINS "1," WIDE_CHAINS
#define WIDE_INTEGER_CHAIN_COUNT 31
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
#define WIDE_INTEGER_CHAINS "1,2,3,4,5,6,7"
#define WIDE_INTEGER_CHAIN_COUNT 7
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
// (stretch/full_values.h lays them out), where the chain in register `first`
// comes first.
#define FACTOR_AT(bytes, first, skip) #bytes "*\\r-" #bytes "*" #first "+" #bytes "*" skip "(%[factors])"
#define MULTIPLICAND_AT(bytes, first) FACTOR_AT(bytes, first, "2")
#define PARTNER_AT(bytes, first, count) FACTOR_AT(bytes, first, "(2+" TEXT_OF(count) ")")

// One pass of every chain, op by op across the chains, so that each op of a
// chain waits on the one before it while the others' go on. Each chain's
// multiplicand and partner are read from memory, as there are too few
// registers for them: the load ports are otherwise idle. `t` is the
// floating-point kind's letter: "s" for float, "d" for double.
#define SSE_PASS(t)                                                                   \
    FOR_CHAINS(FULL_CHAINS, "mulp" t " " MULTIPLICAND_AT(16, 2) ", %%xmm\\r")            \
    FOR_CHAINS(FULL_CHAINS, "movap" t " %%xmm0, %%xmm1\n\t"                             \
                            "mulp" t " " PARTNER_AT(16, 2, FULL_CHAIN_COUNT) ", %%xmm1\n\t" \
                            "subp" t " %%xmm1, %%xmm\\r")
#define AVX_PASS(t)                                                                           \
    FOR_CHAINS(FULL_CHAINS, "vmulp" t " " MULTIPLICAND_AT(32, 2) ", %%ymm\\r, %%ymm\\r")          \
    FOR_CHAINS(FULL_CHAINS, "vmulp" t " " PARTNER_AT(32, 2, FULL_CHAIN_COUNT) ", %%ymm0, %%ymm1\n\t" \
                            "vsubp" t " %%ymm1, %%ymm\\r, %%ymm\\r")
#define FMA_PASS(t)                                                                         \
    FOR_CHAINS(FUSED_CHAINS, "vfmadd231p" t " " MULTIPLICAND_AT(32, 1) ", %%ymm\\r, %%ymm\\r") \
    FOR_CHAINS(FUSED_CHAINS, "vfnmadd231p" t " " PARTNER_AT(32, 1, FUSED_CHAIN_COUNT) ", %%ymm0, %%ymm\\r")
#define AVX512_PASS(t)                                                                     \
    FOR_CHAINS(WIDE_CHAINS, "vfmadd231p" t " " MULTIPLICAND_AT(64, 2) ", %%zmm\\r, %%zmm\\r") \
    FOR_CHAINS(WIDE_CHAINS, "vaddp" t " %%zmm1, %%zmm\\r, %%zmm\\r")                        \
    FOR_CHAINS(WIDE_CHAINS, "vfnmadd231p" t " " PARTNER_AT(64, 2, WIDE_CHAIN_COUNT) ", %%zmm0, %%zmm\\r") \
    FOR_CHAINS(WIDE_CHAINS, "vsubp" t " %%zmm1, %%zmm\\r, %%zmm\\r")

// The integer passes: register 0 holds b. A multiplied chain multiplies by
// c and by c' from memory; `w` is the lane's letter ("d" for 32 bits, "q"
// for 64). A shifted chain makes x << k in register 1, k read from memory.
// They go chain by chain, unlike floating point's: taken op by op across the
// chains, the multiplied passes ran at 0.8 of their limit and the shifted at
// 0.7 (bench/pass_rate); chain by chain, at 0.95 to 1 and 0.8 to 0.87.
#define SSE_MULTIPLIED_PASS                                                  \
    FOR_CHAINS(FUSED_CHAINS, "paddd %%xmm0, %%xmm\\r\n\t"                     \
                             "pmulld " MULTIPLICAND_AT(16, 1) ", %%xmm\\r\n\t" \
                             "pmulld " PARTNER_AT(16, 1, FUSED_CHAIN_COUNT) ", %%xmm\\r\n\t" \
                             "psubd %%xmm0, %%xmm\\r")
#define SSE_SHIFTED_PASS                                                          \
    FOR_CHAINS(FULL_CHAINS, "paddq %%xmm0, %%xmm\\r\n\t"                          \
                            "movdqa %%xmm\\r, %%xmm1\n\t"                         \
                            "psllq " PARTNER_AT(16, 2, FULL_CHAIN_COUNT) ", %%xmm1\n\t" \
                            "paddq %%xmm1, %%xmm\\r\n\t"                          \
                            "movdqa %%xmm\\r, %%xmm1\n\t"                         \
                            "psllq " PARTNER_AT(16, 2, FULL_CHAIN_COUNT) ", %%xmm1\n\t" \
                            "psubq %%xmm1, %%xmm\\r\n\t"                          \
                            "psubq %%xmm0, %%xmm\\r")
#define AVX2_MULTIPLIED_PASS                                                                  \
    FOR_CHAINS(FUSED_CHAINS, "vpaddd %%ymm0, %%ymm\\r, %%ymm\\r\n\t"                          \
                             "vpmulld " MULTIPLICAND_AT(32, 1) ", %%ymm\\r, %%ymm\\r\n\t"     \
                             "vpmulld " PARTNER_AT(32, 1, FUSED_CHAIN_COUNT) ", %%ymm\\r, %%ymm\\r\n\t" \
                             "vpsubd %%ymm0, %%ymm\\r, %%ymm\\r")
// `shift` makes x << k: vpsllq (the benchmarks put an addition there, to
// time the same chains without shifts).
#define AVX2_SHIFTED_CHAINS(list, count, shift)                                         \
    FOR_CHAINS(list, "vpaddq %%ymm0, %%ymm\\r, %%ymm\\r\n\t"                            \
                     shift " " PARTNER_AT(32, 2, count) ", %%ymm\\r, %%ymm1\n\t"        \
                     "vpaddq %%ymm1, %%ymm\\r, %%ymm\\r\n\t"                            \
                     shift " " PARTNER_AT(32, 2, count) ", %%ymm\\r, %%ymm1\n\t"        \
                     "vpsubq %%ymm1, %%ymm\\r, %%ymm\\r\n\t"                            \
                     "vpsubq %%ymm0, %%ymm\\r, %%ymm\\r")
#define AVX2_SHIFTED_PASS AVX2_SHIFTED_CHAINS(FULL_CHAINS, FULL_CHAIN_COUNT, "vpsllq")
#define AVX512_MULTIPLIED_PASS(w)                                                                    \
    FOR_CHAINS(WIDE_INTEGER_CHAINS, "vpadd" w " %%zmm0, %%zmm\\r, %%zmm\\r\n\t"                      \
                                    "vpmull" w " " MULTIPLICAND_AT(64, 1) ", %%zmm\\r, %%zmm\\r\n\t" \
                                    "vpmull" w " " PARTNER_AT(64, 1, WIDE_INTEGER_CHAIN_COUNT) ", %%zmm\\r, %%zmm\\r\n\t" \
                                    "vpsub" w " %%zmm0, %%zmm\\r, %%zmm\\r")

// The checks, one per register width, after the loop: every chain stored for
// the report, compared with its value due, and the compares' lanes ORed
// together; the result is nonzero where any lane is wrong. The SSE code after
// the wide ones must not pay for dirty upper halves. Floating-point lanes
// compare as numbers, of kind `t`; integer lanes by their bits, every
// difference ORed into register 0, whose bytes must all be 0.
#define XMM_CHECK(list, first, t)                                     \
    FOR_CHAINS(list, "movap" t " %%xmm\\r, " CHAIN_AT(16, first, found)) \
    "xorps %%xmm0, %%xmm0\n\t"                                       \
    FOR_CHAINS(list, "cmpneqp" t " " CHAIN_AT(16, first, due) ", %%xmm\\r\n\t" \
                     "orps %%xmm\\r, %%xmm0")                        \
    "movmskps %%xmm0, %[n]\n\t"
#define YMM_CHECK(list, first, t)                                              \
    FOR_CHAINS(list, "vmovap" t " %%ymm\\r, " CHAIN_AT(32, first, found))       \
    "vxorps %%ymm0, %%ymm0, %%ymm0\n\t"                                     \
    FOR_CHAINS(list, "vcmpneqp" t " " CHAIN_AT(32, first, due) ", %%ymm\\r, %%ymm\\r\n\t" \
                     "vorps %%ymm\\r, %%ymm0, %%ymm0")                      \
    "vmovmskps %%ymm0, %[n]\n\t"                                            \
    "vzeroupper\n\t"
#define ZMM_CHECK(list, first, t)                                              \
    FOR_CHAINS(list, "vmovap" t " %%zmm\\r, " CHAIN_AT(64, first, found))       \
    "kxorw %%k2, %%k2, %%k2\n\t"                                            \
    FOR_CHAINS(list, "vcmpneqp" t " " CHAIN_AT(64, first, due) ", %%zmm\\r, %%k1\n\t" \
                     "korw %%k1, %%k2, %%k2")                               \
    "kmovw %%k2, %[n]\n\t"                                                  \
    "vzeroupper\n\t"
#define XMM_INTEGER_CHECK(list, first)                                 \
    FOR_CHAINS(list, "movdqa %%xmm\\r, " CHAIN_AT(16, first, found))   \
    "pxor %%xmm0, %%xmm0\n\t"                                         \
    FOR_CHAINS(list, "pxor " CHAIN_AT(16, first, due) ", %%xmm\\r\n\t" \
                     "por %%xmm\\r, %%xmm0")                           \
    "pxor %%xmm1, %%xmm1\n\t"                                         \
    "pcmpeqb %%xmm1, %%xmm0\n\t"                                      \
    "pmovmskb %%xmm0, %[n]\n\t"                                       \
    "xor $0xffff, %[n]\n\t"
#define YMM_INTEGER_CHECK(list, first)                                            \
    FOR_CHAINS(list, "vmovdqa %%ymm\\r, " CHAIN_AT(32, first, found))             \
    "vpxor %%ymm0, %%ymm0, %%ymm0\n\t"                                           \
    FOR_CHAINS(list, "vpxor " CHAIN_AT(32, first, due) ", %%ymm\\r, %%ymm\\r\n\t" \
                     "vpor %%ymm\\r, %%ymm0, %%ymm0")                             \
    "vpxor %%ymm1, %%ymm1, %%ymm1\n\t"                                           \
    "vpcmpeqb %%ymm1, %%ymm0, %%ymm0\n\t"                                        \
    "vpmovmskb %%ymm0, %[n]\n\t"                                                 \
    "not %[n]\n\t"                                                               \
    "vzeroupper\n\t"
#define ZMM_INTEGER_CHECK(list, first, w)                                      \
    FOR_CHAINS(list, "vmovdqa64 %%zmm\\r, " CHAIN_AT(64, first, found))        \
    "kxorw %%k2, %%k2, %%k2\n\t"                                              \
    FOR_CHAINS(list, "vpcmp" w " $4, " CHAIN_AT(64, first, due) ", %%zmm\\r, %%k1\n\t" \
                     "korw %%k1, %%k2, %%k2")                                 \
    "kmovw %%k2, %[n]\n\t"                                                    \
    "vzeroupper\n\t"

// clang-format on

// What every x86 full stretch's asm statement is given: the loop's count
// comes back as the check's result.
#define FULL_OPERANDS(wrong, data)                                                                                \
    : [n] "=&r"(wrong)                                                                                            \
    : [start] "r"((data).start), [due] "r"((data).due), [factors] "r"((data).factors), [found] "r"((data).found), \
      [passes] "i"(passes_per_check)

// A stretch's function: the registers it keeps set up by `setup`, its
// chains loaded, the counted loop of `pass`, and `check`; `...` are the
// registers it changes. A shared one serves another unit's file too.
#define DEFINE_SHARED_STRETCH(function, setup, pass, check, ...)                                         \
    unsigned function(const stretch_data& data)                                                          \
    {                                                                                                    \
        unsigned count_then_wrong;                                                                       \
        __asm__ volatile(setup COUNT_AND_LOOP pass LOOP_BACK check FULL_OPERANDS(count_then_wrong, data) \
                         : "cc", "memory", __VA_ARGS__);                                                 \
        return count_then_wrong;                                                                         \
    }
#define DEFINE_FULL_STRETCH(function, setup, pass, check, ...) \
    static DEFINE_SHARED_STRETCH(function, setup, pass, check, __VA_ARGS__)

// The ways of copying (stretch/copy_way.h). Their constants, one table that
// every x86 unit's file has its own copy of: each 16 bytes reversed (for
// pshufb), the dwords of a ZMM and a YMM register reversed (for vpermd), a
// gather's first indices, each dword's own place in a block reversed, and
// what the indices step down by.
struct alignas(64) copy_constants_x86 {
    unsigned char reverse_bytes[64];  // at 0
    unsigned reverse_zmm[16];         // at 64
    unsigned reverse_ymm[8];          // at 128
    unsigned char pad[32];
    unsigned gather_zmm[16];  // at 192
    unsigned gather_ymm[8];   // at 256
    unsigned char pad2[32];
    unsigned step_zmm[16];  // at 320
    unsigned step_ymm[8];   // at 384
};
#define REVERSE_16 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0
static constexpr copy_constants_x86 copy_constants = {
    {REVERSE_16, REVERSE_16, REVERSE_16, REVERSE_16},
    {REVERSE_16},
    {7, 6, 5, 4, 3, 2, 1, 0},
    {},
    {127, 126, 125, 124, 123, 122, 121, 120, 119, 118, 117, 116, 115, 114, 113, 112},
    {127, 126, 125, 124, 123, 122, 121, 120},
    {},
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    {8, 8, 8, 8, 8, 8, 8, 8}};
#undef REVERSE_16

// clang-format off

// Four registers of `reg` moved at offsets 0, a, b and c: loaded by `load`,
// then each made over by `make` (its register's number \r), then stored by `store`.
#define MOVE_FOUR(load, make, store, reg, a, b, c)                                                      \
    load " (%[from]), %%" reg "0\n\t" load " " #a "(%[from]), %%" reg "1\n\t"                           \
    load " " #b "(%[from]), %%" reg "2\n\t" load " " #c "(%[from]), %%" reg "3\n\t"                     \
    FOR_CHAINS("0,1,2,3", make)                                                                         \
    store " %%" reg "0, (%[to])\n\t" store " %%" reg "1, " #a "(%[to])\n\t"                             \
    store " %%" reg "2, " #b "(%[to])\n\t" store " %%" reg "3, " #c "(%[to])\n\t"
#define AS_LOADED ""

// clang-format on

// A way's function: `setup` once, `block` for each `step` bytes, then
// `after`; `...` are the registers it changes.
#define DEFINE_COPY_WAY(function, step, setup, block, after, ...)                                  \
    static void function(void* to, const void* from, std::size_t bytes)                            \
    {                                                                                              \
        const char* end = static_cast<const char*>(from) + bytes;                                  \
        __asm__ volatile(setup ".p2align 4\n1:\n\t" block "add $" #step ", %[from]\n\tadd $" #step \
                               ", %[to]\n\tcmp %[end], %[from]\n\tjb 1b\n\t" after                 \
                         : [to] "+r"(to), [from] "+r"(from)                                        \
                         : [end] "r"(end), [k] "r"(&copy_constants)                                \
                         : "cc", "memory", __VA_ARGS__);                                           \
    }

// The processor's own string copy, which every x86 processor has.
#define DEFINE_STRING_COPY(function)                                                    \
    static void function(void* to, const void* from, std::size_t bytes)                 \
    {                                                                                   \
        __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(bytes) : : "memory"); \
    }
