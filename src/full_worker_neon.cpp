// The full-unit stretch on NEON: every vector register a chain of four lanes
// but the three that hold the constants, x * 2^k and back with fmla, the
// heaviest operation the unit has, and an addend added and taken away
// between.
#include "load_worker_constants.h"
#include "worker_stretch.h"

#define NEON_CHAINS "3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31"
#define FOR_CHAINS(instruction) ".irp r," NEON_CHAINS "\n\t" instruction "\n\t.endr\n\t"

static unsigned run_full_neon(const stretch_data& data)
{
    unsigned count_then_wrong;
    __asm__ volatile("ldr q0, [%[factors]]\n\t"
                     "ldr q1, [%[factors], #16]\n\t"
                     "ldr q2, [%[factors], #32]\n\t" FOR_CHAINS("ldr q\\r, [%[start], #16*\\r-48]")
                     "mov %w[n], %[passes]\n"
                     "1:\n\t" FOR_CHAINS("fmla v\\r\\().4s, v\\r\\().4s, v0.4s") FOR_CHAINS("fadd v\\r\\().4s, v\\r\\().4s, v2.4s")
                         FOR_CHAINS("fsub v\\r\\().4s, v\\r\\().4s, v2.4s") FOR_CHAINS("fmla v\\r\\().4s, v\\r\\().4s, v1.4s")
                     "subs %w[n], %w[n], #1\n\t"
                     "b.ne 1b\n\t" FOR_CHAINS("str q\\r, [%[found], #16*\\r-48]")
                     // All ones where every lane so far is equal, then the
                     // smallest lane: all ones, or 0 for a wrong one.
                     "movi v1.16b, #0xff\n\t" FOR_CHAINS("ldr q0, [%[due], #16*\\r-48]\n\t"
                                                         "fcmeq v\\r\\().4s, v\\r\\().4s, v0.4s\n\t"
                                                         "and v1.16b, v1.16b, v\\r\\().16b")
                     "uminv s1, v1.4s\n\t"
                     "fmov %w[n], s1\n\t"
                     "mvn %w[n], %w[n]\n\t"
                     : [n] "=&r"(count_then_wrong)
                     : [start] "r"(data.start), [due] "r"(data.due), [factors] "r"(data.factors),
                       [found] "r"(data.found), [passes] "i"(passes_per_check)
                     : "cc", "memory", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12",
                       "v13", "v14", "v15", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26",
                       "v27", "v28", "v29", "v30", "v31");
    return count_then_wrong;
}

extern const worker_stretch full_stretch_neon = {run_full_neon, "NEON", 29, 4, true, 6};
