#include "group_limits.h"

#include <cstring>

// A body of eight instances eight times a turn of the loop, limit_batch
// in all: the count's decrement and jump run beside them.
#define TIMES(count, line) ".rept " #count "\n\t" line "\n\t.endr\n\t"
#define TURNS(body) "1:\n\t.rept 8\n\t" body ".endr\n\tdec %[n]\n\tjnz 1b"

namespace {

#if defined(__x86_64__)
#define WORD_DIVIDE "mov %[a], %%rax\n\tmov %[high], %%rdx\n\tdiv %[d]\n\t"
using word = unsigned long;
// A quotient of a few bits, as two words of the integer round give; and one
// of the whole word, as the wide round's dividend over its divisor.
constexpr word narrow_a = 0x9e3779b97f4a7c15ul, narrow_d = 0x3c6ef372fe94f82bul;
constexpr word wide_high = 0x1b873593cc9e2d51ul, wide_low = 0x85ebca6b2f6a7e39ul, wide_d = 0xc2b2ae3527d4eb4ful;
#else
#define WORD_DIVIDE "mov %[a], %%eax\n\tmov %[high], %%edx\n\tdiv %[d]\n\t"
using word = unsigned;
constexpr word narrow_a = 0x9e3779b9u, narrow_d = 0x3c6ef373u;
constexpr word wide_high = 0x1b873593u, wide_low = 0x85ebca6bu, wide_d = 0xc2b2ae35u;
#endif

void divide(word high, word a, word d, unsigned long long count)
{
    unsigned long n = static_cast<unsigned long>(count);
    __asm__ volatile(TURNS(TIMES(8, WORD_DIVIDE))
                     : [n] "+r"(n)
                     : [a] "r"(a), [high] "r"(high), [d] "r"(d)
                     : "eax", "edx", "cc");
}

void divide_word(unsigned long long count)
{
    divide(0, narrow_a, narrow_d, count);
}

void divide_wide(unsigned long long count)
{
    divide(wide_high, wide_low, wide_d, count);
}

void deposit(unsigned long long count)
{
    unsigned long n = static_cast<unsigned long>(count);
    word out;
    const word x = narrow_a, m = wide_d;
    __asm__ volatile(TURNS(TIMES(8, "pdep %[m], %[x], %[out]"))
                     : [n] "+r"(n), [out] "=&r"(out)
                     : [x] "r"(x), [m] "r"(m)
                     : "cc");
}

// Two chains, one on the carry flag and one on the overflow flag, as the
// round's: the flags chain each instruction to the one before.
void add_carries(unsigned long long count)
{
    unsigned long n = static_cast<unsigned long>(count);
    word s = narrow_a, t = narrow_d;
    const word y = wide_low, z = wide_d;
    __asm__ volatile("test %[s], %[s]\n\t" TURNS(TIMES(4, "adcx %[y], %[s]\n\tadox %[z], %[t]"))
                     : [n] "+r"(n), [s] "+r"(s), [t] "+r"(t)
                     : [y] "r"(y), [z] "r"(z)
                     : "cc");
}

// Into eight registers in turn: a conversion writes only the low lane of
// its register, so it waits for the one before it into the same register.
void convert_integers(unsigned long long count)
{
    unsigned long n = static_cast<unsigned long>(count);
    const unsigned i = 0x12345678u;
    __asm__ volatile(TURNS("cvtsi2sdl %[i], %%xmm0\n\tcvtsi2sdl %[i], %%xmm1\n\t"
                           "cvtsi2sdl %[i], %%xmm2\n\tcvtsi2sdl %[i], %%xmm3\n\t"
                           "cvtsi2sdl %[i], %%xmm4\n\tcvtsi2sdl %[i], %%xmm5\n\t"
                           "cvtsi2sdl %[i], %%xmm6\n\tcvtsi2sdl %[i], %%xmm7\n\t")
                     : [n] "+r"(n)
                     : [i] "r"(i)
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc");
}

void widen_halves(unsigned long long count)
{
    unsigned long n = static_cast<unsigned long>(count);
    const unsigned short halves[8] = {0x3c00, 0x4000, 0x0001, 0x7bff, 0x8400, 0xfc00, 0x3555, 0x0400};
    __asm__ volatile(
        "vmovdqu (%[h]), %%xmm0\n\t" TURNS("vcvtph2ps %%xmm0, %%ymm1\n\tvcvtph2ps %%xmm0, %%ymm2\n\t"
                                           "vcvtph2ps %%xmm0, %%ymm3\n\tvcvtph2ps %%xmm0, %%ymm4\n\t"
                                           "vcvtph2ps %%xmm0, %%ymm5\n\tvcvtph2ps %%xmm0, %%ymm6\n\t"
                                           "vcvtph2ps %%xmm0, %%ymm7\n\tvcvtph2ps %%xmm0, %%ymm1\n\t") "\n\tvzeroupper"
        : [n] "+r"(n)
        : [h] "r"(halves)
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc", "memory");
}

// A quotient of doubles into eight registers in turn, each from a copy of
// the dividend, as the fpu round's.
void divide_doubles(unsigned long long count)
{
    unsigned long n = static_cast<unsigned long>(count);
    const double operands[2] = {1.5e10, 3.25};
    __asm__ volatile(
        "movsd (%[x]), %%xmm0\n\tmovsd 8(%[x]), %%xmm1\n\t" TURNS(
            "movapd %%xmm0, %%xmm2\n\tdivsd %%xmm1, %%xmm2\n\tmovapd %%xmm0, %%xmm3\n\tdivsd %%xmm1, %%xmm3\n\t"
            "movapd %%xmm0, %%xmm4\n\tdivsd %%xmm1, %%xmm4\n\tmovapd %%xmm0, %%xmm5\n\tdivsd %%xmm1, %%xmm5\n\t"
            "movapd %%xmm0, %%xmm6\n\tdivsd %%xmm1, %%xmm6\n\tmovapd %%xmm0, %%xmm7\n\tdivsd %%xmm1, %%xmm7\n\t"
            "movapd %%xmm0, %%xmm2\n\tdivsd %%xmm1, %%xmm2\n\tmovapd %%xmm0, %%xmm3\n\tdivsd %%xmm1, %%xmm3\n\t")
        : [n] "+r"(n)
        : [x] "r"(operands)
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc", "memory");
}

// Fused multiply-adds into six registers in turn, each from a copy of the
// addend, as the fma round's take theirs.
#define FUSE(k) "vmovapd %%xmm0, %%xmm" #k "\n\tvfmadd213sd %%xmm1, %%xmm0, %%xmm" #k "\n\t"
void fuse_doubles(unsigned long long count)
{
    unsigned long n = static_cast<unsigned long>(count);
    const double operands[2] = {1.5, 3.25};
    __asm__ volatile("vmovsd (%[x]), %%xmm0\n\tvmovsd 8(%[x]), %%xmm1\n\t" TURNS(
                         FUSE(2) FUSE(3) FUSE(4) FUSE(5) FUSE(6) FUSE(7) FUSE(2) FUSE(3)) "\n\tvzeroupper"
                     : [n] "+r"(n)
                     : [x] "r"(operands)
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cc", "memory");
}

// The rounds' counts: the integer round's quotient a set, the wide round's
// 128 by 64 bits (64 by 32 on a 32-bit processor, twice as many), a pdep
// a set, both chains' words, the fpu round's quotients of doubles and its
// fused multiply-adds, and the conversions from an integer to a double (by
// fild on a 32-bit processor for an int64) and the halves. A group whose
// round changes its count changes it here.
const group_pace paces[] = {
    {"scalar integer", "div", 8, divide_word},
#if defined(__x86_64__)
    {"scalar wide", "div (128 by 64 bits)", 8, divide_wide},
    {"convert sse2", "cvtsi2sd", 16, convert_integers},
#else
    {"scalar wide", "div (64 by 32 bits)", 16, divide_wide},
    {"convert sse2", "cvtsi2sd", 8, convert_integers},
#endif
    {"scalar bits", "pdep", 8, deposit},
    {"fpu sse2", "divsd", 8, divide_doubles},
    {"fpu fma", "vfmadd231sd", 64, fuse_doubles},
    {"scalar adx", "adcx and adox", 64, add_carries},
    {"convert f16c", "vcvtph2ps", 4, widen_halves},
};

}  // namespace

const group_pace* find_group_pace(const char* group)
{
    for (const group_pace& pace : paces)
        if (std::strcmp(pace.group, group) == 0)
            return &pace;
    return nullptr;
}
