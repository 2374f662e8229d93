#include "group_limits.h"

#include <cstring>

// A body of eight instances eight times a turn of the loop, limit_batch
// in all: the count's subtraction and branch run beside them.
#define TIMES(count, line) ".rept " #count "\n\t" line "\n\t.endr\n\t"
#define TURNS(body) "1:\n\t.rept 8\n\t" body ".endr\n\tsubs %[n], %[n], #1\n\tb.ne 1b"

namespace {

// A quotient of a few bits, as two words of the integer round give.
void divide_word(unsigned long long count)
{
    unsigned long n = count, out;
    const unsigned long a = 0x9e3779b97f4a7c15ul, d = 0x3c6ef372fe94f82bul;
    __asm__ volatile(TURNS(TIMES(8, "udiv %[out], %[a], %[d]"))
                     : [n] "+r"(n), [out] "=&r"(out)
                     : [a] "r"(a), [d] "r"(d)
                     : "cc");
}

// Into eight registers in turn, from a 64-bit integer, as the round's first.
void convert_integers(unsigned long long count)
{
    unsigned long n = count;
    const unsigned long i = 0x12345678ul;
    __asm__ volatile(TURNS("scvtf d0, %[i]\n\tscvtf d1, %[i]\n\tscvtf d2, %[i]\n\tscvtf d3, %[i]\n\t"
                           "scvtf d4, %[i]\n\tscvtf d5, %[i]\n\tscvtf d6, %[i]\n\tscvtf d7, %[i]\n\t")
                     : [n] "+r"(n)
                     : [i] "r"(i)
                     : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "cc");
}

void widen_halves(unsigned long long count)
{
    unsigned long n = count;
    const unsigned short halves[4] = {0x3c00, 0x4000, 0x0001, 0xfc00};
    __asm__ volatile("ldr d0, [%[h]]\n\t" TURNS("fcvtl v1.4s, v0.4h\n\tfcvtl v2.4s, v0.4h\n\t"
                                                "fcvtl v3.4s, v0.4h\n\tfcvtl v4.4s, v0.4h\n\t"
                                                "fcvtl v5.4s, v0.4h\n\tfcvtl v6.4s, v0.4h\n\t"
                                                "fcvtl v7.4s, v0.4h\n\tfcvtl v1.4s, v0.4h\n\t")
                     : [n] "+r"(n)
                     : [h] "r"(halves)
                     : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "cc", "memory");
}

// The rounds' counts: the integer round's quotient a set, the conversions
// of an integer to a double or float (int64 and int32 to double, int32 to
// float, and the int to float and back) and fcvtl's four halves at a time.
const group_pace paces[] = {
    {"scalar integer", "udiv", 8, divide_word},
    {"convert fp", "scvtf", 32, convert_integers},
    {"convert half", "fcvtl", 8, widen_halves},
};

}  // namespace

const group_pace* find_group_pace(const char* group)
{
    for (const group_pace& pace : paces)
        if (std::strcmp(pace.group, group) == 0)
            return &pace;
    return nullptr;
}
