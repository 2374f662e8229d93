// The divider on twice the word: 128 by 64 bits and 64 by 32 (64 by 32
// alone on a 32-bit processor), each dividend's high word under its
// divisor, as div needs; and the carry chain of adc over four words. Each
// quotient and remainder is checked by multiplying back (one product of
// twice the word; half-width products and the plain division name a wrong
// one), each sum by subtracting again.
#include "units/x86/wide_divide_x86.h"

#include <x86intrin.h>

#include "units/group_operands.h"

namespace {

template <class word> void divide_wide(word high, word low, word divisor, word* quotient, word* rest)
{
    __asm__("div %[d]" : "=a"(*quotient), "=d"(*rest) : "a"(low), "d"(high), [d] "r"(divisor) : "cc");
}

// The quotient as the compiler's runtime divides, one bit at a time: the
// value due, where the check found the instruction's wrong.
template <class word> word divide_plain(word high, word low, word divisor)
{
    constexpr int bits = static_cast<int>(sizeof(word)) * 8;
    word rest = high, quotient = 0;
    for (int bit = bits - 1; bit >= 0; --bit) {
        const bool over = (rest >> (bits - 1)) != 0;
        rest = static_cast<word>(rest << 1 | (low >> bit & 1));
        quotient = static_cast<word>(quotient << 1);
        if (over || rest >= divisor) {
            rest = static_cast<word>(rest - divisor);
            quotient |= 1;
        }
    }
    return quotient;
}

template <class word> bool add_with_carry(unsigned char carry, word a, word b, word* sum);
#if defined(__x86_64__)
template <> bool add_with_carry(unsigned char carry, std::uint64_t a, std::uint64_t b, std::uint64_t* sum)
{
    unsigned long long s;
    const unsigned char out = _addcarry_u64(carry, a, b, &s);
    *sum = s;
    return out != 0;
}
#endif
template <> bool add_with_carry(unsigned char carry, std::uint32_t a, std::uint32_t b, std::uint32_t* sum)
{
    unsigned s;
    const unsigned char out = _addcarry_u32(carry, a, b, &s);
    *sum = s;
    return out != 0;
}

// The quotient times the divisor plus the remainder, by mul, add and adc:
// the dividend again where both are right.
template <class word> word multiply_back(word q, word d, word r, word* high)
{
    word low;
    __asm__("mul %[d]\n\tadd %[r], %[low]\n\tadc $0, %[high]"
            : [low] "=a"(low), [high] "=&d"(*high)
            : "0"(q), [d] "r"(d), [r] "r"(r)
            : "cc");
    return low;
}

// The two-word sum less y by sub and sbb, its carry out a third word: what
// is left of the carry, 0 where the borrow out is it.
template <class word> word subtract_back(word* s0, word* s1, const word* y, word carry)
{
    __asm__("sub %[y0], %[s0]\n\tsbb %[y1], %[s1]\n\tsbb $0, %[c]"
            : [s0] "+r"(*s0), [s1] "+r"(*s1), [c] "+r"(carry)
            : [y0] "rm"(y[0]), [y1] "rm"(y[1])
            : "cc");
    return carry;
}

// Whether a set's four results hold, 0 where they do, each word read alone
// as it was written, no branch between: the quotient times the divisor
// plus the remainder is the dividend (one product, by the multiplier), the
// remainder under the divisor; the sum less y is x, its borrow the carry.
// On a 32-bit processor a result's bits above the word must be clear.
template <class word>
std::uint64_t find_set_difference(const std::uint64_t* w, word high, word low, word d, const word* x, const word* y,
                                  bool carry)
{
    constexpr int bits = static_cast<int>(sizeof(word)) * 8;
    std::uint64_t differs = 0;
    for (int j = 0; j < 4; ++j)
        differs |= w[j] >> (bits - 1) >> 1;
    const auto q = static_cast<word>(w[0]), r = static_cast<word>(w[1]);
    word back_high;
    const word back_low = multiply_back<word>(q, d, r, &back_high);
    differs |= static_cast<word>((back_low ^ low) | (back_high ^ high)) | static_cast<word>(r >= d ? 1 : 0);
    word s0 = static_cast<word>(w[2]), s1 = static_cast<word>(w[3]);
    differs |= subtract_back<word>(&s0, &s1, y, carry ? 1 : 0);
    differs |= static_cast<word>((s0 ^ x[0]) | (s1 ^ x[1]));
    return differs;
}

// Each wrong result of a set that failed, with its due value. Apart, so
// that the check's registers hold the set.
template <class word>
__attribute__((noinline)) void name_wrong_results(round_fault* fault, const std::uint64_t* w, word high, word low,
                                                  word d, const word* x, const word* y, bool carry)
{
    constexpr int bits = static_cast<int>(sizeof(word)) * 8;
    // A result whose bits above the word are not clear is wrong as a whole.
    const auto read = [&](int j) {
        return w[j] >> (bits - 1) >> 1 != 0 ? static_cast<word>(~word{0}) : static_cast<word>(w[j]);
    };
    const word q = read(0), r = read(1);
    const auto back = multiply_by_halves<word>(q, d);
    const word back_low = static_cast<word>(back.low + r);
    const word back_high = static_cast<word>(back.high + (back_low < r ? 1 : 0));
    if (r >= d || back_low != low || back_high != high) {
        // The quotient where it is the wrong one, else the remainder.
        const word due = divide_plain<word>(high, low, d);
        const bool quotient_wrong = q != due;
        note_round_fault(
            fault,
            quotient_wrong ? (bits == 64 ? "div (128 by 64 bits)" : "div (64 by 32 bits)")
                           : (bits == 64 ? "div (128 by 64 bits), remainder" : "div (64 by 32 bits), remainder"),
            high, 2, d, quotient_wrong ? w[0] : w[1], quotient_wrong ? due : static_cast<word>(low - due * d));
    }
    // The sum less y, word by word with the borrow, is x again.
    const word s0 = read(2), s1 = read(3);
    const word d0 = static_cast<word>(s0 - y[0]);
    const word borrow = s0 < y[0] ? 1 : 0;
    const word d1 = static_cast<word>(s1 - y[1] - borrow);
    const bool carried = s1 < y[1] || (s1 == y[1] && borrow != 0);
    if (d0 != x[0] || d1 != x[1] || carried != carry)
        note_round_fault(fault, "adc", x[0], 2, y[0], w[2], static_cast<word>(x[0] + y[0]));
}

// Sets of four words: quotient and remainder, and a two-word sum (its
// carry beside).
template <class word>
void run_sets(std::uint64_t& state, std::uint64_t* found, int sets, bool unchecked, round_fault* fault)
{
    constexpr int bits = static_cast<int>(sizeof(word)) * 8;
    word d[round_values / 4], high[round_values / 4], low[round_values / 4], x[round_values / 4][2],
        y[round_values / 4][2];
    for (int i = 0; i < sets; ++i) {
        d[i] = static_cast<word>(next_operand(state) | 1);
        if (i % 2 == 0)
            d[i] = static_cast<word>(d[i] | word{1} << (bits - 1));  // the widest divisors too
        high[i] = static_cast<word>(next_operand(state) % d[i]);
        low[i] = static_cast<word>(next_operand(state));
        for (int j = 0; j < 2; ++j) {
            x[i][j] = static_cast<word>(next_operand(state));
            y[i][j] = static_cast<word>(next_operand(state));
        }
    }
    bool carries[round_values / 4];
    for (int i = 0; i < sets; ++i) {
        word q, r, s0, s1;
        divide_wide<word>(high[i], low[i], d[i], &q, &r);
        carries[i] = add_with_carry<word>(add_with_carry<word>(0, x[i][0], y[i][0], &s0), x[i][1], y[i][1], &s1);
        found[std::size_t{4} * i] = q;
        found[4 * i + 1] = r;
        found[4 * i + 2] = s0;
        found[4 * i + 3] = s1;
    }
    forget_values(found);
    if (unchecked)
        return;
    for (int i = 0; i < sets; ++i) {
        const std::uint64_t* w = found + std::size_t{4} * i;
        if (find_set_difference<word>(w, high[i], low[i], d[i], x[i], y[i], carries[i]) != 0)
            name_wrong_results<word>(fault, w, high[i], low[i], d[i], x[i], y[i], carries[i]);
    }
}

}  // namespace

long long run_wide_divide_round(round_room& room, round_fault* fault)
{
    std::uint64_t state = room.seed;
#if defined(__x86_64__)
    run_sets<std::uint64_t>(state, room.found, round_values / 8, room.unchecked, fault);
    run_sets<std::uint32_t>(state, room.found + round_values / 2, round_values / 8, room.unchecked, fault);
#else
    run_sets<std::uint32_t>(state, room.found, round_values / 4, room.unchecked, fault);
#endif
    return fault->wrong;
}
