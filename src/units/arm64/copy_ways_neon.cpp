// The ways NEON copies, 16-byte registers four at a time: pairs of loads
// and stores aligned (ldp, stp), four-register loads and stores split
// across lines (ld1, st1), non-temporal pairs (ldnp, stnp), and the bytes
// of each 16 reversed by a table lookup (tbl).
#include "units/arm64/copy_ways_neon.h"

#include <cstddef>

#include "stretch/copy_way.h"
#include "units/stretch_vocabulary.h"

// Copies memory in 64-byte steps through one loop skeleton, into which each way puts its own loads
// and stores; the copy_way objects at the end make the functions reachable from outside. The loop
// tests after the block, so a call moves at least 64 bytes and rounds other lengths up: 100 bytes
// moves 128. Lengths must therefore be nonzero multiples of 64.
static const unsigned char reverse_bytes[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

// clang-format off
#define NEON_PAIRS(load, store)                                                             \
    load " q0, q1, [%[from]]\n\t" load " q2, q3, [%[from], #32]\n\t"                        \
    store " q0, q1, [%[to]]\n\t" store " q2, q3, [%[to], #32]\n\t"
// `make` is repeated for registers 0 to 3 between the load and the store, with \r as the
// register's number; an empty one leaves a plain copy.
#define NEON_FOUR(make)                                                                     \
    "ld1 {v0.16b, v1.16b, v2.16b, v3.16b}, [%[from]]\n\t" FOR_CHAINS("0,1,2,3", make)       \
    "st1 {v0.16b, v1.16b, v2.16b, v3.16b}, [%[to]]\n\t"
// clang-format on

#define DEFINE_NEON_COPY(function, setup, block, ...)                                                          \
    static void function(void* to, const void* from, std::size_t bytes)                                        \
    {                                                                                                          \
        const char* end = static_cast<const char*>(from) + bytes;                                              \
        __asm__ volatile(setup ".p2align 4\n1:\n\t" block                                                      \
                               "add %[from], %[from], #64\n\tadd %[to], %[to], #64\n\tcmp %[from], %[end]\n\t" \
                               "b.lo 1b\n\t"                                                                   \
                         : [to] "+r"(to), [from] "+r"(from)                                                    \
                         : [end] "r"(end), [k] "r"(reverse_bytes)                                              \
                         : "cc", "memory", __VA_ARGS__);                                                       \
    }
// The trailing names are the clobbers, and must cover every vector register the block or setup
// writes.
DEFINE_NEON_COPY(copy_neon_aligned, "", NEON_PAIRS("ldp", "stp"), "v0", "v1", "v2", "v3")
DEFINE_NEON_COPY(copy_neon_split, "", NEON_FOUR(""), "v0", "v1", "v2", "v3")
DEFINE_NEON_COPY(copy_neon_streaming, "", NEON_PAIRS("ldnp", "stnp"), "v0", "v1", "v2", "v3")
DEFINE_NEON_COPY(copy_neon_shuffle, "ldr q4, [%[k]]\n\t", NEON_FOUR("tbl v\\r\\().16b, {v\\r\\().16b}, v4.16b"), "v0",
                 "v1", "v2", "v3", "v4")

extern const copy_way copy_way_neon_aligned = {copy_neon_aligned, "aligned", 0};
extern const copy_way copy_way_neon_split = {copy_neon_split, "split", copy_split_shift};
// Non-temporal is only a cache hint: the bytes stored are the same as the aligned way's.
extern const copy_way copy_way_neon_streaming = {copy_neon_streaming, "streaming", 0};
// Each 16-byte block lands reversed but in its own place, so bytes 0-15 arrive as 15-0, and a
// second pass restores them.
extern const copy_way copy_way_neon_shuffle = {copy_neon_shuffle, "shuffle", 0};
