/*
 * Pairs assembly loops that run a unit's chains unchecked with loops that issue similar work
 * almost free of dependence, so that a benchmark can time one against the other. DEFINE_LOOP joins
 * a load text, which fills the registers from `factors` and `start`, to a pass text repeated
 * `passes` times. The count is decremented before it is tested, so `passes` must be at least 1: 0
 * would wrap and run 2^32 rounds. The target attribute lets a loop be built but tests no
 * processor, so callers go through the two lookup functions at the end, which hand out pointers
 * from a table or a short list.
 */
#include "full_limits.h"

#include <cstring>

#include "units/x86/stretch_macros_x86.h"

// The loads of a stretch: u, the addend (in registers 1 and 2, whichever a
// stretch keeps), then every chain, over them where a chain has them; an
// integer stretch's b in register 0.
#define LOAD(kind, size, constants, list)    \
    "vmovups (%[factors]), %%" kind          \
    "0\n\t"                                  \
    "vmovups " #size "(%[factors]), %%" kind \
    "1\n\t"                                  \
    "vmovups " #size "(%[factors]), %%" kind \
    "2\n\t" FOR_CHAINS(list, "vmovups " #size "*\\r-" #size "*" #constants "(%[start]), %%" kind "\\r")
// The last load replaces u in register 0 with the vector that lies `size` bytes into the
// constants, so it must follow LOAD, which writes register 0 first. With size 32, register 0 takes
// bytes 0 to 31 and then bytes 32 to 63. The chains' addresses depend on `constants`, the number
// of the first chain register: with size 32 and constants 2, register 2 reads offset 32*2-32*2 = 0
// of `start` and register 3 reads offset 32.
#define INTEGER_LOAD(kind, size, constants, list) \
    LOAD(kind, size, constants, list) "vmovups " #size "(%[factors]), %%" kind "0\n\t"
// The same layout in SSE's own encodings, so that the SSE chains run on a processor without AVX.
// Chains lie 16 bytes apart: with constants 2, xmm2 reads offset 0 of `start` and xmm3 offset 16.
// With constants 1 a chain in xmm1 replaces the addend loaded there, which is why the chains load
// last.
#define SSE_LOAD(constants, list)     \
    "movups (%[factors]), %%xmm0\n\t" \
    "movups 16(%[factors]), %%xmm1\n\t" FOR_CHAINS(list, "movups 16*\\r-16*" #constants "(%[start]), %%xmm\\r")
// Puts b, 16 bytes into the constants, over u in xmm0 once the rest is loaded. movups copies bits
// unchanged, so it serves integer lanes as well.
#define SSE_INTEGER_LOAD(constants, list) SSE_LOAD(constants, list) "movups 16(%[factors]), %%xmm0\n\t"

// The pass's instructions, with the same operands from memory, each
// writing a register from the constants alone; a fused multiply-add adds
// to its register, as the chain's does.
#define PLAIN_ROUND(kind, t)                                                                                        \
    FOR_CHAINS(FULL_CHAINS, "vmulp" t " " MULTIPLICAND_AT(16, 2) ", %%" kind "0, %%" kind "\\r")                    \
    FOR_CHAINS(FULL_CHAINS,                                                                                         \
               "vmulp" t " " PARTNER_AT(16, 2, FULL_CHAIN_COUNT) ", %%" kind "0, %%" kind "1\n\tvsubp" t " %%" kind \
                                                                 "0, %%" kind "2, %%" kind "\\r")
// PLAIN_ROUND for YMM registers, with memory steps of 32 bytes in place of 16. The second product
// goes to register 1, which no instruction of the round reads, so the subtraction beside it does
// not wait for the multiplication. Each chain overwrites register 1 in turn; the processor renames
// it, so these writes do not queue behind one another.
#define WIDE_PLAIN_ROUND(t)                                                            \
    FOR_CHAINS(FULL_CHAINS, "vmulp" t " " MULTIPLICAND_AT(32, 2) ", %%ymm0, %%ymm\\r") \
    FOR_CHAINS(FULL_CHAINS, "vmulp" t " " PARTNER_AT(32, 2, FULL_CHAIN_COUNT) ", %%ymm0, %%ymm1\n\t" \
                            "vsubp" t " %%ymm0, %%ymm2, %%ymm\\r")
// A 231 fused multiply-add also reads its destination, so the second line waits for what the first
// left in the same register, and the next round's first line waits for the second. The whole list
// is gone through between the two, which gives a result time to arrive before it is needed.
#define FMA_ROUND(t)                                                                         \
    FOR_CHAINS(FUSED_CHAINS, "vfmadd231p" t " " MULTIPLICAND_AT(32, 1) ", %%ymm0, %%ymm\\r") \
    FOR_CHAINS(FUSED_CHAINS, "vfnmadd231p" t " " PARTNER_AT(32, 1, FUSED_CHAIN_COUNT) ", %%ymm0, %%ymm\\r")
// The addition and the subtraction write each register afresh from registers 0 and 1, which cuts
// the dependence that the fused instructions would otherwise carry from round to round. A fused
// result is overwritten without being read. Registers 0 and 1 must stay outside the chains' list,
// or the first write to one would change the operands of all that follow.
#define FUSED_ROUND(t)                                                                                    \
    FOR_CHAINS(WIDE_CHAINS, "vfmadd231p" t " " MULTIPLICAND_AT(64, 2) ", %%zmm0, %%zmm\\r")               \
    FOR_CHAINS(WIDE_CHAINS, "vaddp" t " %%zmm1, %%zmm0, %%zmm\\r")                                        \
    FOR_CHAINS(WIDE_CHAINS, "vfnmadd231p" t " " PARTNER_AT(64, 2, WIDE_CHAIN_COUNT) ", %%zmm0, %%zmm\\r") \
    FOR_CHAINS(WIDE_CHAINS, "vsubp" t " %%zmm1, %%zmm0, %%zmm\\r")
// The integer rounds, from b in register 0 and the constants: `w` the
// lane's letter, `bytes` the register's.
#define MULTIPLIED_ROUND(kind, bytes, list, count, w)                                           \
    FOR_CHAINS(list, "vpadd" w " %%" kind "0, %%" kind "0, %%" kind "\\r")                      \
    FOR_CHAINS(list, "vpmull" w " " MULTIPLICAND_AT(bytes, 1) ", %%" kind "0, %%" kind "\\r")   \
    FOR_CHAINS(list, "vpmull" w " " PARTNER_AT(bytes, 1, count) ", %%" kind "0, %%" kind "\\r") \
    FOR_CHAINS(list, "vpsub" w " %%" kind "0, %%" kind "0, %%" kind "\\r")
// Six instructions a chain, two of them the one named by `shift`: "vpsllq" for the worker's form,
// "vpaddq" for the variant without shifts. Each writes register 1, and the addition or subtraction
// right after reads it, so one short dependence remains inside each such pair, but none from chain
// to chain. Register 1 is scratch here and must not be in `list`.
#define SHIFTED_ROUND(kind, bytes, list, count, shift)                                                       \
    FOR_CHAINS(list, "vpaddq %%" kind "0, %%" kind "0, %%" kind "\\r")                                       \
    FOR_CHAINS(list, shift " " PARTNER_AT(bytes, 2, count) ", %%" kind "0, %%" kind                          \
                                                           "1\n\t"                                           \
                                                           "vpaddq %%" kind "1, %%" kind "0, %%" kind "\\r") \
    FOR_CHAINS(list, shift " " PARTNER_AT(bytes, 2, count) ", %%" kind "0, %%" kind                          \
                                                           "1\n\t"                                           \
                                                           "vpsubq %%" kind "1, %%" kind "0, %%" kind "\\r") \
    FOR_CHAINS(list, "vpsubq %%" kind "0, %%" kind "0, %%" kind "\\r")

// `after` follows the loop: vzeroupper after a loop on the wide registers,
// so that the SSE code after it pays nothing for dirty upper halves.
#define DEFINE_LOOP(name, isa, load, pass, after, ...)                                                     \
    __attribute__((target(isa))) static void name(const void* start, const void* factors, unsigned passes) \
    {                                                                                                      \
        __asm__ volatile(load ".p2align 6\n1:\n\t" pass "dec %[n]\n\tjnz 1b\n\t" after                     \
                         : [n] "+r"(passes)                                                                \
                         : [start] "r"(start), [factors] "r"(factors)                                      \
                         : "cc", "memory", __VA_ARGS__);                                                   \
    }

// clang-format off
DEFINE_LOOP(run_sse_float, "sse", SSE_LOAD(2, FULL_CHAINS), SSE_PASS("s"), "", FULL_CLOBBERS)
DEFINE_LOOP(run_sse_double, "sse2", SSE_LOAD(2, FULL_CHAINS), SSE_PASS("d"), "", FULL_CLOBBERS)
DEFINE_LOOP(run_sse_int32, "sse4.1", SSE_INTEGER_LOAD(1, FUSED_CHAINS), SSE_MULTIPLIED_PASS, "", FULL_CLOBBERS)
DEFINE_LOOP(run_sse_int64, "sse2", SSE_INTEGER_LOAD(2, FULL_CHAINS), SSE_SHIFTED_PASS, "", FULL_CLOBBERS)
DEFINE_LOOP(run_avx_float, "avx", LOAD("ymm", 32, 2, FULL_CHAINS), AVX_PASS("s"), "vzeroupper\n\t", FULL_CLOBBERS)
DEFINE_LOOP(run_avx_double, "avx", LOAD("ymm", 32, 2, FULL_CHAINS), AVX_PASS("d"), "vzeroupper\n\t", FULL_CLOBBERS)
DEFINE_LOOP(run_avx_int32, "avx2", INTEGER_LOAD("ymm", 32, 1, FUSED_CHAINS), AVX2_MULTIPLIED_PASS, "vzeroupper\n\t",
            FULL_CLOBBERS)
DEFINE_LOOP(run_avx_int64, "avx2", INTEGER_LOAD("ymm", 32, 2, FULL_CHAINS), AVX2_SHIFTED_PASS, "vzeroupper\n\t",
            FULL_CLOBBERS)
DEFINE_LOOP(run_fma_float, "avx,fma", LOAD("ymm", 32, 1, FUSED_CHAINS), FMA_PASS("s"), "vzeroupper\n\t", FULL_CLOBBERS)
DEFINE_LOOP(run_fma_double, "avx,fma", LOAD("ymm", 32, 1, FUSED_CHAINS), FMA_PASS("d"), "vzeroupper\n\t", FULL_CLOBBERS)
DEFINE_LOOP(run_avx512_float, "avx512f", LOAD("zmm", 64, 2, WIDE_CHAINS), AVX512_PASS("s"), "vzeroupper\n\t",
            WIDE_CLOBBERS)
DEFINE_LOOP(run_avx512_double, "avx512f", LOAD("zmm", 64, 2, WIDE_CHAINS), AVX512_PASS("d"), "vzeroupper\n\t",
            WIDE_CLOBBERS)
DEFINE_LOOP(run_avx512_int32, "avx512f", INTEGER_LOAD("zmm", 64, 1, WIDE_INTEGER_CHAINS),
            AVX512_MULTIPLIED_PASS("d"), "vzeroupper\n\t", WIDE_CLOBBERS)
DEFINE_LOOP(run_avx512_int64, "avx512f,avx512dq", INTEGER_LOAD("zmm", 64, 1, WIDE_INTEGER_CHAINS),
            AVX512_MULTIPLIED_PASS("q"), "vzeroupper\n\t", WIDE_CLOBBERS)

DEFINE_LOOP(limit_sse_float, "avx", LOAD("xmm", 16, 2, FULL_CHAINS), PLAIN_ROUND("xmm", "s"), "", FULL_CLOBBERS)
DEFINE_LOOP(limit_sse_double, "avx", LOAD("xmm", 16, 2, FULL_CHAINS), PLAIN_ROUND("xmm", "d"), "", FULL_CLOBBERS)
DEFINE_LOOP(limit_sse_int32, "avx", INTEGER_LOAD("xmm", 16, 1, FUSED_CHAINS),
            MULTIPLIED_ROUND("xmm", 16, FUSED_CHAINS, FUSED_CHAIN_COUNT, "d"), "", FULL_CLOBBERS)
DEFINE_LOOP(limit_sse_int64, "avx", INTEGER_LOAD("xmm", 16, 2, FULL_CHAINS), SHIFTED_ROUND("xmm", 16, FULL_CHAINS, FULL_CHAIN_COUNT, "vpsllq"), "", FULL_CLOBBERS)
DEFINE_LOOP(limit_avx_float, "avx", LOAD("ymm", 32, 2, FULL_CHAINS), WIDE_PLAIN_ROUND("s"), "vzeroupper\n\t",
            FULL_CLOBBERS)
DEFINE_LOOP(limit_avx_double, "avx", LOAD("ymm", 32, 2, FULL_CHAINS), WIDE_PLAIN_ROUND("d"), "vzeroupper\n\t",
            FULL_CLOBBERS)
DEFINE_LOOP(limit_avx_int32, "avx2", INTEGER_LOAD("ymm", 32, 1, FUSED_CHAINS),
            MULTIPLIED_ROUND("ymm", 32, FUSED_CHAINS, FUSED_CHAIN_COUNT, "d"), "vzeroupper\n\t", FULL_CLOBBERS)
DEFINE_LOOP(limit_avx_int64, "avx2", INTEGER_LOAD("ymm", 32, 2, FULL_CHAINS), SHIFTED_ROUND("ymm", 32, FULL_CHAINS, FULL_CHAIN_COUNT, "vpsllq"), "vzeroupper\n\t", FULL_CLOBBERS)
DEFINE_LOOP(limit_fma_float, "avx,fma", LOAD("ymm", 32, 1, FUSED_CHAINS), FMA_ROUND("s"), "vzeroupper\n\t",
            FULL_CLOBBERS)
DEFINE_LOOP(limit_fma_double, "avx,fma", LOAD("ymm", 32, 1, FUSED_CHAINS), FMA_ROUND("d"), "vzeroupper\n\t",
            FULL_CLOBBERS)
DEFINE_LOOP(limit_avx512_float, "avx512f", LOAD("zmm", 64, 2, WIDE_CHAINS), FUSED_ROUND("s"), "vzeroupper\n\t",
            WIDE_CLOBBERS)
DEFINE_LOOP(limit_avx512_double, "avx512f", LOAD("zmm", 64, 2, WIDE_CHAINS), FUSED_ROUND("d"), "vzeroupper\n\t",
            WIDE_CLOBBERS)
DEFINE_LOOP(limit_avx512_int32, "avx512f", INTEGER_LOAD("zmm", 64, 1, WIDE_INTEGER_CHAINS),
            MULTIPLIED_ROUND("zmm", 64, WIDE_INTEGER_CHAINS, WIDE_INTEGER_CHAIN_COUNT, "d"), "vzeroupper\n\t",
            WIDE_CLOBBERS)
DEFINE_LOOP(limit_avx512_int64, "avx512f,avx512dq", INTEGER_LOAD("zmm", 64, 1, WIDE_INTEGER_CHAINS),
            MULTIPLIED_ROUND("zmm", 64, WIDE_INTEGER_CHAINS, WIDE_INTEGER_CHAIN_COUNT, "q"), "vzeroupper\n\t",
            WIDE_CLOBBERS)

// AVX2's shifted chains changed one way each, to tell what holds them below
// their limit: at as many chains as AVX-512VL's 32 registers hold (on YMM
// registers still), and with additions in place of the shifts.
DEFINE_LOOP(run_wide_shifted, "avx512f,avx512vl", INTEGER_LOAD("ymm", 32, 2, WIDE_CHAINS),
            AVX2_SHIFTED_CHAINS(WIDE_CHAINS, WIDE_CHAIN_COUNT, "vpsllq"), "vzeroupper\n\t", WIDE_CLOBBERS)
DEFINE_LOOP(limit_wide_shifted, "avx512f,avx512vl", INTEGER_LOAD("ymm", 32, 2, WIDE_CHAINS),
            SHIFTED_ROUND("ymm", 32, WIDE_CHAINS, WIDE_CHAIN_COUNT, "vpsllq"), "vzeroupper\n\t", WIDE_CLOBBERS)
DEFINE_LOOP(run_unshifted, "avx2", INTEGER_LOAD("ymm", 32, 2, FULL_CHAINS),
            AVX2_SHIFTED_CHAINS(FULL_CHAINS, FULL_CHAIN_COUNT, "vpaddq"), "vzeroupper\n\t", FULL_CLOBBERS)
DEFINE_LOOP(limit_unshifted, "avx2", INTEGER_LOAD("ymm", 32, 2, FULL_CHAINS),
            SHIFTED_ROUND("ymm", 32, FULL_CHAINS, FULL_CHAIN_COUNT, "vpaddq"), "vzeroupper\n\t", FULL_CLOBBERS)
// clang-format on

// Each x86 unit's chains and limit loop of each kind (null: none), by the
// unit's name; the FMA unit's integers are the AVX unit's.
struct unit_loops {
    // Compared by its text with the unit's own name, so the spelling must agree exactly, or the
    // lookup gives null for that unit.
    const char* name;
    // Indexed by value_kind; the rows below list float, double, int32, int64, and their order must
    // follow the enumeration's.
    full_loop chains[kind_count];
    // An entry must run as many chains as the one at the same index in `chains`, because the
    // benchmarks credit both with the same operations a pass.
    full_loop limit[kind_count];
};

// One row can need several processor features: the avx row's float loops need AVX, its integer
// ones AVX2. So a kind should be known to be usable on the unit before its loop is called.
const unit_loops loops[] = {
    {"sse",
     {run_sse_float, run_sse_double, run_sse_int32, run_sse_int64},
     {limit_sse_float, limit_sse_double, limit_sse_int32, limit_sse_int64}},
    {"avx",
     {run_avx_float, run_avx_double, run_avx_int32, run_avx_int64},
     {limit_avx_float, limit_avx_double, limit_avx_int32, limit_avx_int64}},
    {"fma",
     {run_fma_float, run_fma_double, run_avx_int32, run_avx_int64},
     {limit_fma_float, limit_fma_double, limit_avx_int32, limit_avx_int64}},
    {"avx512",
     {run_avx512_float, run_avx512_double, run_avx512_int32, run_avx512_int64},
     {limit_avx512_float, limit_avx512_double, limit_avx512_int32, limit_avx512_int64}},
};

// `kind` indexes the arrays directly and must be below kind_count. Asking whether the avx unit
// runs float is enough for the SSE integer rounds too, since 128-bit integer instructions in AVX's
// encoding need no AVX2. On a processor with SSE alone, "sse" thus gives its chains but null for
// its limit, and the benchmarks skip that comparison.
full_loop find_full_loop(const vector_unit& unit, value_kind kind, bool limit)
{
    // The SSE rounds are written in AVX's encodings: they need AVX.
    if (limit && std::strcmp(unit.name, "sse") == 0 &&
        choose_vector_unit(find_unit_table(), read_vector_facts(), "avx", 1u << kind_float).problem != unit_ok)
        return nullptr;
    for (const unit_loops& known : loops)
        if (std::strcmp(known.name, unit.name) == 0)
            return limit ? known.limit[kind] : known.chains[kind];
    return nullptr;
}

// Entries are filled from the front and the rest left untouched, so a caller may read just the
// first `count`. With AVX2 but no AVX-512 the variant with additions lands at index 0; with
// AVX-512VL as well it moves to index 1.
int find_shifted_variants(shifted_variant variants[2])
{
    // Unsigned, because bit 31 does not fit a signed int: the mask is 0x80000000.
    constexpr unsigned avx512vl = 1u << 31;  // CPUID leaf 7, EBX
    const vector_facts facts = read_vector_facts();
    const unit_table table = find_unit_table();
    int count = 0;
    // The bit is tested apart from the unit because the avx512 unit's loops need no VL, while YMM
    // registers from 16 up do. CPUID tells what the processor has, so the unit's own choice is
    // asked as well. Where the wide list has no more chains than the full one, the variant would
    // change nothing and is left out.
    if (WIDE_CHAIN_COUNT > FULL_CHAIN_COUNT && (facts.bits.cpuid7_ebx & avx512vl) != 0 &&
        choose_vector_unit(table, facts, "avx512", 1u << kind_float).problem == unit_ok)
        variants[count++] = {"on AVX-512VL's registers", WIDE_CHAIN_COUNT, run_wide_shifted, limit_wide_shifted};
    // Asks for int64, not float as above: the loops here add 64-bit integers on YMM registers,
    // which takes AVX2, and a processor with AVX alone would pass a test for float. The chain
    // count given must be that of the loops' list, since the caller multiplies it by 4 lanes to
    // get the operations of a pass.
    if (choose_vector_unit(table, facts, "avx", 1u << kind_int64).problem == unit_ok)
        variants[count++] = {"with additions in place of the shifts", FULL_CHAIN_COUNT, run_unshifted, limit_unshifted};
    return count;
}
