// The x87 unit at its full 64-bit precision: fdiv, fsqrt, fprem and fscale
// on values whose results are exact, and the transcendentals, whose values
// every processor of one model must give alike. The control word is set for
// each round (64-bit precision, to nearest, every exception masked) and put
// back after; the values are made in a function of their own, so that no
// x87 arithmetic of the compiler's moves across the setting.
#include "units/x86/x87_x86.h"

#include <cstring>

#include "units/group_operands.h"

namespace {

// The caller must keep the returned control word and hand it to leave_x87; it is read before the
// new one is loaded, or the old setting would be lost.
unsigned short enter_x87()
{
    unsigned short saved = 0;
    // Bits 0 to 5 mask the six exceptions, bits 8 and 9 both set choose the 64-bit significand,
    // and bits 10 and 11 clear choose rounding to nearest.
    const unsigned short full = 0x037f;
    __asm__ __volatile__("fnstcw %0" : "=m"(saved));
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(full) : "memory");
    return saved;
}

void leave_x87(unsigned short saved)
{
    // Masked exceptions still leave their flags set, so they are cleared first: if the saved word
    // unmasks one, a leftover flag would trap at a later x87 instruction.
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(saved) : "memory");
}

long double load_extended(const extended_bits& bits)
{
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &bits.significand, 8);
    const auto exponent = static_cast<unsigned short>(bits.exponent);
    std::memcpy(bytes + 8, &exponent, 2);
    long double x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
}

// Copies only the ten bytes that hold the value and widens the last two to a word, so the long
// double's padding, whose content is not fixed, never reaches a comparison.
void store_extended(long double x, std::uint64_t* words)
{
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof x);
    unsigned short exponent;
    std::memcpy(words, bytes, 8);
    std::memcpy(&exponent, bytes + 8, 2);
    words[1] = exponent;
}

enum { exact_sets = round_values / 8 };

// The integers behind each set: a is divided by b, x goes to the root, k is reduced by y, and
// scaled is multiplied by 2^scale. Here k holds the whole dividend k * y + r of run_x87_round, not
// its factor k.
struct exact_operands {
    long long a[exact_sets], b[exact_sets], x[exact_sets], y[exact_sets], k[exact_sets], scaled[exact_sets];
    long long scale[exact_sets];
};

__attribute__((noinline)) void make_exact(const exact_operands& in, std::uint64_t* found)
{
    for (int i = 0; i < exact_sets; ++i) {
        const long double a = static_cast<long double>(in.a[i]), b = static_cast<long double>(in.b[i]);
        const long double q = a / b;
        long double root, rest, scaled;
        __asm__("fsqrt" : "=t"(root) : "0"(static_cast<long double>(in.x[i])));
        // fprem may stop at a partial remainder and then sets C2, 0x400 of the status word, so it
        // repeats until C2 is clear. Its quotient is truncated, so these operands leave a
        // remainder from 0 to y - 1.
        __asm__("1:\n\tfprem\n\tfnstsw %%ax\n\ttestw $0x400, %%ax\n\tjnz 1b"
                : "=t"(rest)
                : "0"(static_cast<long double>(in.k[i])), "u"(static_cast<long double>(in.y[i]))
                : "ax", "cc");
        __asm__("fscale"
                : "=t"(scaled)
                : "0"(static_cast<long double>(in.scaled[i])), "u"(static_cast<long double>(in.scale[i])));
        store_extended(q, found + std::size_t{8} * i);
        store_extended(root, found + std::size_t{8} * i + 2);
        store_extended(rest, found + std::size_t{8} * i + 4);
        store_extended(scaled, found + std::size_t{8} * i + 6);
    }
}

}  // namespace

// Eight sets: q·b divided by b, the root of s·s, the remainder of k·y + r
// by y, and x scaled by 2^n; each due value built from its integers.
long long run_x87_round(round_room& room, round_fault* fault)
{
    exact_operands in = {};
    extended_bits due[exact_sets][4];
    std::uint64_t state = room.seed;
    for (int i = 0; i < exact_sets; ++i) {
        // The largest b * q is (2^31 - 1) * 2^32, still below 2^63, and the added 1 keeps b off
        // zero. The order of the draws fixes which operands a seed gives.
        const std::uint64_t b = 1 + next_operand(state) % ((1ull << 31) - 1), q = 1 + (next_operand(state) >> 32);
        const std::uint64_t s = 1 + next_operand(state) % ((1ull << 31) - 1);
        const std::uint64_t y = 1 + next_operand(state) % ((1ull << 31) - 1), k = next_operand(state) >> 33;
        const std::uint64_t r = next_operand(state) % y, x = 1 + (next_operand(state) >> 1);
        const int n = static_cast<int>(next_operand(state) % 129) - 64;
        // Each under 2^63, so that fild takes it exactly.
        const std::uint64_t dividend = b * q, square = s * s, multiple = k * y + r;
        // For example, b = 3 and q = 5 store 15, which fdiv must turn back into 5; s = 7 stores
        // 49, for a root of 7; y = 10, k = 4 and r = 3 store 43, for a remainder of 3.
        in.a[i] = static_cast<long long>(dividend);
        in.b[i] = static_cast<long long>(b);
        in.x[i] = static_cast<long long>(square);
        in.y[i] = static_cast<long long>(y);
        in.k[i] = static_cast<long long>(multiple);
        in.scaled[i] = static_cast<long long>(x);
        in.scale[i] = n;
        due[i][0] = make_extended_bits(q, 0);
        due[i][1] = make_extended_bits(s, 0);
        due[i][2] = make_extended_bits(r, 0);
        due[i][3] = make_extended_bits(x, n);
    }
    const unsigned short saved = enter_x87();
    make_exact(in, room.found);
    leave_x87(saved);
    forget_values(room.found);
    // An unchecked round has done the same arithmetic by now; it only skips the comparison and
    // leaves the fault alone.
    if (room.unchecked)
        return 0;
    // The order must match the slots make_exact writes, the columns of due and the rows of
    // operands, as j indexes them all.
    const char* const names[4] = {"fdiv", "fsqrt", "fprem", "fscale"};
    for (int i = 0; i < exact_sets; ++i)
        for (int j = 0; j < 4; ++j) {
            const std::uint64_t* found = room.found + std::size_t{8} * i + std::size_t{2} * j;
            if (found[0] == due[i][j].significand && found[1] == due[i][j].exponent)
                continue;
            const long long operands[4][2] = {
                {in.a[i], in.b[i]}, {in.x[i], 0}, {in.k[i], in.y[i]}, {in.scaled[i], in.scale[i]}};
            // One word is reported for each wrong result: the significand where it differs, else
            // the word of sign and exponent.
            const bool wrong_exponent = found[0] == due[i][j].significand;
            note_round_fault(fault, names[j], static_cast<std::uint64_t>(operands[j][0]), j == 1 ? 1 : 2,
                             static_cast<std::uint64_t>(operands[j][1]), wrong_exponent ? found[1] : found[0],
                             wrong_exponent ? due[i][j].exponent : due[i][j].significand);
        }
    return fault->wrong;
}

namespace {

// The transcendentals, one input of each in turn, each input from its
// index alone, in each instruction's documented domain.
enum transcendental : int { t_fsin, t_fcos, t_fsincos, t_fptan, t_fpatan, t_f2xm1, t_fyl2x, t_fyl2xp1, t_count };
const char* const transcendental_names[t_count] = {"fsin",   "fcos",  "fsincos", "fptan",
                                                   "fpatan", "f2xm1", "fyl2x",   "fyl2xp1"};
// The index modulo t_count picks the instruction, so 8 * 256 = 2048 indices give each one 256
// inputs; index 10 is an fsincos.
constexpr int inputs_each = 256;

struct transcendental_input {
    extended_bits x, y;
};

// An x87 value of a random full significand, an exponent in [least, most]
// about 1, and either sign where `signed_too`.
extended_bits make_input(std::uint64_t& state, int least, int most, bool signed_too)
{
    const std::uint64_t r = next_operand(state);
    // The x87 format stores its leading 1 explicitly in bit 63; with a nonzero exponent and that
    // bit clear, the operand would be invalid.
    const std::uint64_t significand = next_operand(state) | 1ull << 63;
    // With least = -10 and most = 9 there are 20 exponents, biased 16373 to 16392, so magnitudes
    // run from 2^-10 to just under 2^10.
    const int biased = 16383 + least + static_cast<int>(r % static_cast<unsigned>(most - least + 1));
    return {significand, static_cast<std::uint64_t>(biased) | (signed_too && (r >> 32 & 1) != 0 ? 0x8000u : 0u)};
}

transcendental_input make_transcendental_input(int index)
{
    std::uint64_t state = 0x5eed0000u + static_cast<std::uint64_t>(index);
    switch (index % t_count) {
    case t_fpatan:
        // Braced initialisers are evaluated left to right, so x takes the first two draws and y
        // the next two, the same on each call for an index.
        return {make_input(state, -30, 30, true), make_input(state, -30, 30, true)};
    case t_f2xm1:
        return {make_input(state, -20, -1, true), {}};
    case t_fyl2x:
        return {make_input(state, -100, 100, false), make_input(state, -10, 10, true)};
    case t_fyl2xp1:
        // An exponent of at most -3 keeps x within 0.25 of zero, inside fyl2xp1's limit of 1 -
        // sqrt(2)/2, about 0.29.
        return {make_input(state, -30, -3, true), make_input(state, -10, 10, true)};
    default:  // the trigonometric ones, within 2^10 of 0
        return {make_input(state, -10, 9, true), {}};
    }
}

__attribute__((noinline)) void compute_transcendentals(int from, int count, std::uint64_t* words)
{
    for (int index = from; index < from + count; ++index) {
        const transcendental_input in = make_transcendental_input(index);
        const long double x = load_extended(in.x), y = load_extended(in.y);
        // The instructions with one result leave second at 0, so its words are the same on every
        // processor.
        long double first = 0, second = 0;
        switch (index % t_count) {
        case t_fsin:
            __asm__("fsin" : "=t"(first) : "0"(x));
            break;
        case t_fcos:
            __asm__("fcos" : "=t"(first) : "0"(x));
            break;
        case t_fsincos:
            // fsincos pushes the cosine above the sine, so first is the cosine and second the
            // sine.
            __asm__("fsincos" : "=t"(first), "=u"(second) : "0"(x));
            break;
        case t_fptan:
            // fptan pushes 1.0 above its result, so first is that 1.0 and second the tangent.
            __asm__("fptan" : "=t"(first), "=u"(second) : "0"(x));
            break;
        case t_fpatan:
            // This gives the arctangent of y / x and pops the stack; the st(1) clobber tells the
            // compiler that y's register is used up, as for fyl2x and fyl2xp1.
            __asm__("fpatan" : "=t"(first) : "0"(x), "u"(y) : "st(1)");
            break;
        case t_f2xm1:
            __asm__("f2xm1" : "=t"(first) : "0"(x));
            break;
        case t_fyl2x:
            __asm__("fyl2x" : "=t"(first) : "0"(x), "u"(y) : "st(1)");
            break;
        default:
            __asm__("fyl2xp1" : "=t"(first) : "0"(x), "u"(y) : "st(1)");
            break;
        }
        // Places count from the start of the range, not from index 0, so a caller can ask for any
        // stretch of indices.
        std::uint64_t* value = words + static_cast<std::size_t>(value_words) * (index - from);
        store_extended(first, value);
        store_extended(second, value + 2);
    }
}

void make_transcendentals(int from, int count, std::uint64_t* words)
{
    const unsigned short saved = enter_x87();
    compute_transcendentals(from, count, words);
    leave_x87(saved);
}

// Makes the input again from its index, as nothing keeps it. The two operands noted are the halves
// of x; y is not reported.
void name_transcendental(int index, round_fault* fault)
{
    const transcendental_input in = make_transcendental_input(index);
    fault->instruction = transcendental_names[index % t_count];
    fault->operands[0] = in.x.significand;
    fault->operands[1] = in.x.exponent;
    fault->operand_count = 2;
}

}  // namespace

const agreed_values x87_transcendentals = {int{t_count} * inputs_each, make_transcendentals, name_transcendental};
