#include "pass_rate/full_limits.h"

#include <cstring>

#include "units/x86/stretch_macros_x86.h"

// The loads of a stretch: u, the addend (in registers 1 and 2, whichever a
// stretch keeps), then every chain, over them where a chain has them.
#define LOAD(kind, size, constants, list)    \
    "vmovups (%[factors]), %%" kind          \
    "0\n\t"                                  \
    "vmovups " #size "(%[factors]), %%" kind \
    "1\n\t"                                  \
    "vmovups " #size "(%[factors]), %%" kind \
    "2\n\t" FOR_CHAINS(list, "vmovups " #size "*\\r-" #size "*" #constants "(%[start]), %%" kind "\\r")
#define SSE_LOAD                      \
    "movups (%[factors]), %%xmm0\n\t" \
    "movups 16(%[factors]), %%xmm1\n\t" FOR_CHAINS(FULL_CHAINS, "movups 16*\\r-32(%[start]), %%xmm\\r")
#define LOOP(load, pass)                                                     \
    __asm__ volatile(load ".p2align 6\n1:\n\t" pass "dec %[n]\n\tjnz 1b\n\t" \
                     : [n] "+r"(passes)                                      \
                     : [start] "r"(start), [factors] "r"(factors)            \
                     : "cc", "memory", FULL_CLOBBERS)

// The pass's instructions, with the same operands from memory, each
// writing a register from the constants alone; a fused multiply-add adds
// to its register, as the chain's does.
#define PLAIN_ROUND(kind)                                                                    \
    FOR_CHAINS(FULL_CHAINS, "vmulps " MULTIPLICAND_AT(16, 2) ", %%" kind "0, %%" kind "\\r") \
    FOR_CHAINS(FULL_CHAINS,                                                                  \
               "vmulps " PARTNER_AT(16, 2, FULL_CHAIN_COUNT) ", %%" kind "0, %%" kind        \
                                                             "1\n\t"                         \
                                                             "vsubps %%" kind "0, %%" kind "2, %%" kind "\\r")
#define WIDE_PLAIN_ROUND                                                           \
    FOR_CHAINS(FULL_CHAINS, "vmulps " MULTIPLICAND_AT(32, 2) ", %%ymm0, %%ymm\\r") \
    FOR_CHAINS(FULL_CHAINS, "vmulps " PARTNER_AT(32, 2, FULL_CHAIN_COUNT) ", %%ymm0, %%ymm1\n\t"             \
                            "vsubps %%ymm0, %%ymm2, %%ymm\\r")
#define FMA_ROUND                                                                        \
    FOR_CHAINS(FUSED_CHAINS, "vfmadd231ps " MULTIPLICAND_AT(32, 1) ", %%ymm0, %%ymm\\r") \
    FOR_CHAINS(FUSED_CHAINS, "vfnmadd231ps " PARTNER_AT(32, 1, FUSED_CHAIN_COUNT) ", %%ymm0, %%ymm\\r")
#define FUSED_ROUND                                                                                   \
    FOR_CHAINS(WIDE_CHAINS, "vfmadd231ps " MULTIPLICAND_AT(64, 2) ", %%zmm0, %%zmm\\r")               \
    FOR_CHAINS(WIDE_CHAINS, "vaddps %%zmm1, %%zmm0, %%zmm\\r")                                        \
    FOR_CHAINS(WIDE_CHAINS, "vfnmadd231ps " PARTNER_AT(64, 2, WIDE_CHAIN_COUNT) ", %%zmm0, %%zmm\\r") \
    FOR_CHAINS(WIDE_CHAINS, "vsubps %%zmm1, %%zmm0, %%zmm\\r")

__attribute__((target("sse"))) static void run_sse(const float* start, const float* factors, unsigned passes)
{
    LOOP(SSE_LOAD, SSE_PASS);
}

__attribute__((target("avx"))) static void run_avx(const float* start, const float* factors, unsigned passes)
{
    LOOP(LOAD("ymm", 32, 2, FULL_CHAINS), AVX_PASS "vzeroupper\n\t");
}

__attribute__((target("avx,fma"))) static void run_fma(const float* start, const float* factors, unsigned passes)
{
    LOOP(LOAD("ymm", 32, 1, FUSED_CHAINS), FMA_PASS "vzeroupper\n\t");
}

__attribute__((target("avx512f"))) static void run_avx512(const float* start, const float* factors, unsigned passes)
{
    __asm__ volatile(LOAD("zmm", 64, 2, WIDE_CHAINS) ".p2align 6\n1:\n\t" AVX512_PASS
                                                     "dec %[n]\n\tjnz 1b\n\tvzeroupper\n\t"
                     : [n] "+r"(passes)
                     : [start] "r"(start), [factors] "r"(factors)
                     : "cc", "memory", WIDE_CLOBBERS);
}

__attribute__((target("avx"))) static void limit_sse(const float* start, const float* factors, unsigned passes)
{
    LOOP(LOAD("xmm", 16, 2, FULL_CHAINS), PLAIN_ROUND("xmm"));
}

__attribute__((target("avx"))) static void limit_avx(const float* start, const float* factors, unsigned passes)
{
    LOOP(LOAD("ymm", 32, 2, FULL_CHAINS), WIDE_PLAIN_ROUND "vzeroupper\n\t");
}

__attribute__((target("avx,fma"))) static void limit_fma(const float* start, const float* factors, unsigned passes)
{
    LOOP(LOAD("ymm", 32, 1, FUSED_CHAINS), FMA_ROUND "vzeroupper\n\t");
}

__attribute__((target("avx512f"))) static void limit_avx512(const float* start, const float* factors, unsigned passes)
{
    __asm__ volatile(LOAD("zmm", 64, 2, WIDE_CHAINS) ".p2align 6\n1:\n\t" FUSED_ROUND
                                                     "dec %[n]\n\tjnz 1b\n\tvzeroupper\n\t"
                     : [n] "+r"(passes)
                     : [start] "r"(start), [factors] "r"(factors)
                     : "cc", "memory", WIDE_CLOBBERS);
}

using loop = void (*)(const float*, const float*, unsigned);

// Each x86 unit's chains and limit loop, by the unit's name.
struct unit_loops {
    const char* name;
    loop chains;
    loop limit;
};

const unit_loops loops[] = {{"sse", run_sse, limit_sse},
                            {"avx", run_avx, limit_avx},
                            {"fma", run_fma, limit_fma},
                            {"avx512", run_avx512, limit_avx512}};

static const unit_loops* find_loops(const vector_unit& unit)
{
    for (const unit_loops& known : loops)
        if (std::strcmp(known.name, unit.name) == 0)
            return &known;
    return nullptr;
}

bool run_full_chains(const vector_unit& unit, const float* start, const float* factors, unsigned passes)
{
    const unit_loops* found = find_loops(unit);
    if (found)
        found->chains(start, factors, passes);
    return found != nullptr;
}

bool run_full_limit(const vector_unit& unit, const float* start, const float* factors, unsigned passes)
{
    // The SSE round is written in AVX's encodings: it needs AVX.
    if (std::strcmp(unit.name, "sse") == 0 &&
        choose_vector_unit(find_unit_table(), read_vector_facts(), "avx").problem != unit_ok)
        return false;
    const unit_loops* found = find_loops(unit);
    if (found)
        found->limit(start, factors, passes);
    return found != nullptr;
}
