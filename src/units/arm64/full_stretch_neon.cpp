// The full-unit stretches on NEON, one for each kind: every vector register
// a chain but the three that hold u, the addend and each chain's
// multiplicand or partner on its way from memory. Floating point: x * P and
// back with fmla and fmls, the heaviest operation the unit has, and an
// addend added and taken away between; integers as stretch/full_values.h
// says.
#include "units/arm64/full_stretch_neon.h"

#include <cstddef>

#include "stretch/copy_way.h"
#include "units/stretch_vocabulary.h"

#define NEON_CHAINS "3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31"
#define NEON_CHAIN_COUNT 29
// The integer stretches need no u: b in v0, loads in v1, a chain more.
#define NEON_INTEGER_CHAINS "2," NEON_CHAINS
#define NEON_INTEGER_CHAIN_COUNT 30

// clang-format off

#define COUNT_AND_LOOP ALIGNED_LOOP("mov %w[n], %[passes]")
#define LOOP_BACK                  \
    "subs %w[n], %w[n], #1\n\t"    \
    "b.ne 1b\n\t"

// Chain register \r's vector of 16 bytes in the array `base`, where the chain
// in register `first` comes first.
#define CHAIN_AT(first, base) "[%[" #base "], #16*\\r-16*" #first "]"
// Its multiplicand and its partner among the constants (stretch/full_values.h).
#define MULTIPLICAND_AT(first) "[%[factors], #16*\\r-16*" #first "+16*2]"
#define PARTNER_AT(first, count) "[%[factors], #16*\\r-16*" #first "+16*(2+" TEXT_OF(count) ")]"

// Floating point of lane shape `t` (".4s" or ".2d").
#define NEON_PASS(t)                                                  \
    FOR_CHAINS(NEON_CHAINS, "ldr q1, " MULTIPLICAND_AT(3) "\n\t"        \
                            "fmla v\\r\\()" t ", v\\r\\()" t ", v1" t) \
    FOR_CHAINS(NEON_CHAINS, "fadd v\\r\\()" t ", v\\r\\()" t ", v2" t)   \
    FOR_CHAINS(NEON_CHAINS, "ldr q1, " PARTNER_AT(3, NEON_CHAIN_COUNT) "\n\t" \
                            "fmls v\\r\\()" t ", v1" t ", v0" t)             \
    FOR_CHAINS(NEON_CHAINS, "fsub v\\r\\()" t ", v\\r\\()" t ", v2" t)
// 32-bit integers: b (in v0) added, times c and c', b taken away.
#define NEON_MULTIPLIED_PASS                                                      \
    FOR_CHAINS(NEON_INTEGER_CHAINS, "add v\\r\\().4s, v\\r\\().4s, v0.4s")            \
    FOR_CHAINS(NEON_INTEGER_CHAINS, "ldr q1, " MULTIPLICAND_AT(2) "\n\t"              \
                                    "mul v\\r\\().4s, v\\r\\().4s, v1.4s")            \
    FOR_CHAINS(NEON_INTEGER_CHAINS, "ldr q1, " PARTNER_AT(2, NEON_INTEGER_CHAIN_COUNT) "\n\t" \
                                    "mul v\\r\\().4s, v\\r\\().4s, v1.4s")            \
    FOR_CHAINS(NEON_INTEGER_CHAINS, "sub v\\r\\().4s, v\\r\\().4s, v0.4s")
// 64-bit integers, which NEON cannot multiply: b added, x << k added and
// taken away, b taken away; k read from memory into v1, which then takes
// x << k.
#define NEON_SHIFTED_PASS                                                         \
    FOR_CHAINS(NEON_INTEGER_CHAINS, "add v\\r\\().2d, v\\r\\().2d, v0.2d")            \
    FOR_CHAINS(NEON_INTEGER_CHAINS, "ldr q1, " PARTNER_AT(2, NEON_INTEGER_CHAIN_COUNT) "\n\t" \
                                    "ushl v1.2d, v\\r\\().2d, v1.2d\n\t"              \
                                    "add v\\r\\().2d, v\\r\\().2d, v1.2d")            \
    FOR_CHAINS(NEON_INTEGER_CHAINS, "ldr q1, " PARTNER_AT(2, NEON_INTEGER_CHAIN_COUNT) "\n\t" \
                                    "ushl v1.2d, v\\r\\().2d, v1.2d\n\t"              \
                                    "sub v\\r\\().2d, v\\r\\().2d, v1.2d")            \
    FOR_CHAINS(NEON_INTEGER_CHAINS, "sub v\\r\\().2d, v\\r\\().2d, v0.2d")

// Every chain stored for the report; all ones where every lane so far is
// equal to its value due (`compare` of lane shape `t`: fcmeq for floating
// point, cmeq for integers' bits), then the smallest lane: all ones, or 0
// for a wrong one, turned into a result that is nonzero where any lane is
// wrong.
#define NEON_CHECK(list, first, compare, t)                         \
    FOR_CHAINS(list, "str q\\r, " CHAIN_AT(first, found))           \
    "movi v1.16b, #0xff\n\t"                                        \
    FOR_CHAINS(list, "ldr q0, " CHAIN_AT(first, due) "\n\t"         \
                     compare " v\\r\\()" t ", v\\r\\()" t ", v0" t "\n\t" \
                     "and v1.16b, v1.16b, v\\r\\().16b")            \
    "uminv s1, v1.4s\n\t"                                           \
    "fmov %w[n], s1\n\t"                                            \
    "mvn %w[n], %w[n]\n\t"

// One stretch's function: `setup` loads what it keeps (u and b in v0 and v2,
// or b in v0), then the chains of `list`, from register `first`, the counted
// loop of `pass`, and `check`.
#define DEFINE_NEON_STRETCH(function, setup, list, first, pass, check)                                                            \
    static unsigned function(const stretch_data& data)                                                        \
    {                                                                                                         \
        unsigned count_then_wrong;                                                                            \
        __asm__ volatile(setup FOR_CHAINS(list, "ldr q\\r, " CHAIN_AT(first, start))                           \
                         COUNT_AND_LOOP pass LOOP_BACK check                                                  \
                         : [n] "=&r"(count_then_wrong)                                                         \
                         : [start] "r"(data.start), [due] "r"(data.due), [factors] "r"(data.factors),         \
                           [found] "r"(data.found), [passes] "i"(passes_per_check)                             \
                         : "cc", "memory", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", \
                           "v11", "v12", "v13", "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", \
                           "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31");                    \
        return count_then_wrong;                                                                              \
    }

#define FLOATING_SETUP "ldr q0, [%[factors]]\n\tldr q2, [%[factors], #16]\n\t"
#define INTEGER_SETUP "ldr q0, [%[factors], #16]\n\t"

DEFINE_NEON_STRETCH(run_full_neon_float, FLOATING_SETUP, NEON_CHAINS, 3, NEON_PASS(".4s"),
                    NEON_CHECK(NEON_CHAINS, 3, "fcmeq", ".4s"))
DEFINE_NEON_STRETCH(run_full_neon_double, FLOATING_SETUP, NEON_CHAINS, 3, NEON_PASS(".2d"),
                    NEON_CHECK(NEON_CHAINS, 3, "fcmeq", ".2d"))
DEFINE_NEON_STRETCH(run_full_neon_int32, INTEGER_SETUP, NEON_INTEGER_CHAINS, 2, NEON_MULTIPLIED_PASS,
                    NEON_CHECK(NEON_INTEGER_CHAINS, 2, "cmeq", ".4s"))
DEFINE_NEON_STRETCH(run_full_neon_int64, INTEGER_SETUP, NEON_INTEGER_CHAINS, 2, NEON_SHIFTED_PASS,
                    NEON_CHECK(NEON_INTEGER_CHAINS, 2, "cmeq", ".2d"))

// clang-format on

CHECK_STRETCH_FITS(NEON_INTEGER_CHAIN_COUNT, 4, kind_int32);
extern const worker_stretch full_stretch_neon = {.run = run_full_neon_float,
                                                 .title = "NEON",
                                                 .chains = NEON_CHAIN_COUNT,
                                                 .lanes = 4,
                                                 .shape = shape_fused_with_addend,
                                                 .kind = kind_float};
extern const worker_stretch full_stretch_neon_double = {.run = run_full_neon_double,
                                                        .title = "NEON",
                                                        .chains = NEON_CHAIN_COUNT,
                                                        .lanes = 2,
                                                        .shape = shape_fused_with_addend,
                                                        .kind = kind_double};
extern const worker_stretch full_stretch_neon_int32 = {.run = run_full_neon_int32,
                                                       .title = "NEON",
                                                       .chains = NEON_INTEGER_CHAIN_COUNT,
                                                       .lanes = 4,
                                                       .shape = shape_multiplied,
                                                       .kind = kind_int32};
extern const worker_stretch full_stretch_neon_int64 = {.run = run_full_neon_int64,
                                                       .title = "NEON",
                                                       .chains = NEON_INTEGER_CHAIN_COUNT,
                                                       .lanes = 2,
                                                       .shape = shape_shifted,
                                                       .kind = kind_int64};
