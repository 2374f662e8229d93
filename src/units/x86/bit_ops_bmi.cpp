// The bit instructions: popcnt, lzcnt, tzcnt (BMI1), and BMI2's pdep, pext,
// mulx and shlx, on the processor's word. Each result is held first to an
// identity that costs less than the instruction's plain form: pext of the
// deposit and pdep of the extraction, the count as pext(x, x)'s leading
// zeros, the trailing zeros as the count of the ones below the lowest set
// bit, the top set bit as a power of two, the product beside a second one
// by mul, of the multiplier by one more or one less, and the shift by a
// multiplication.
// Only a set that fails one is checked against the operations written out
// bit by bit, which name the instruction and its due value.
#include "units/x86/bit_ops_bmi.h"

#include <x86intrin.h>

#include "units/group_operands.h"

namespace {

#if defined(__x86_64__)
using word = std::uint64_t;
word count_ones(word x)
{
    return static_cast<word>(_mm_popcnt_u64(x));
}
word count_leading(word x)
{
    return _lzcnt_u64(x);
}
word count_trailing(word x)
{
    return _tzcnt_u64(x);
}
word deposit(word x, word m)
{
    return _pdep_u64(x, m);
}
word extract(word x, word m)
{
    return _pext_u64(x, m);
}
// mulx itself: the compiler writes its intrinsic as mul where it likes.
word multiply(word a, word b, word* high)
{
    word low;
    __asm__("mulx %[b], %[low], %[high]" : [low] "=r"(low), [high] "=r"(*high) : "d"(a), [b] "rm"(b));
    return low;
}
// A product by mul, b in the accumulator: the multiplier's other operand
// order, and another instruction.
word multiply_other_way(word a, word b, word* high)
{
    word low;
    __asm__("mulq %[a]" : "=a"(low), "=d"(*high) : "a"(b), [a] "rm"(a) : "cc");
    return low;
}
#else
using word = std::uint32_t;
word count_ones(word x)
{
    return static_cast<word>(_mm_popcnt_u32(x));
}
word count_leading(word x)
{
    return _lzcnt_u32(x);
}
word count_trailing(word x)
{
    return _tzcnt_u32(x);
}
word deposit(word x, word m)
{
    return _pdep_u32(x, m);
}
word extract(word x, word m)
{
    return _pext_u32(x, m);
}
word multiply(word a, word b, word* high)
{
    word low;
    __asm__("mulx %[b], %[low], %[high]" : [low] "=r"(low), [high] "=r"(*high) : "d"(a), [b] "rm"(b));
    return low;
}
word multiply_other_way(word a, word b, word* high)
{
    word low;
    __asm__("mull %[a]" : "=a"(low), "=d"(*high) : "a"(b), [a] "rm"(a) : "cc");
    return low;
}
#endif
constexpr int bits = static_cast<int>(sizeof(word)) * 8;
#if defined(__x86_64__)
__extension__ using twice = unsigned __int128;
#else
using twice = std::uint64_t;
#endif

// 2^i, for the top set bit and the shift by a product: read, not shifted,
// so that no shift the round checks makes them.
struct word_powers {
    word of[bits];
};
constexpr word_powers make_powers()
{
    word_powers p = {};
    for (int i = 0; i < bits; ++i)
        p.of[i] = word{1} << i;
    return p;
}
constexpr word_powers powers = make_powers();

// Whether the sets' results hold, each identity over every set in a pass
// of its own (so that each pass's values stay in registers): 0 where every
// one does. Apart from the making, whose registers it would share. Each identity's other instruction holds the result exactly
// where it is right itself: pext over the mask is one to one on words
// within the mask, pdep on words under 2^popcnt(mask).
template <int sets>
__attribute__((noinline)) std::uint64_t find_round_difference(const std::uint64_t* found, const word* x, const word* m,
                                                              const word* b, const unsigned* k)
{
    std::uint64_t above = 0;  // a result's bits above the word, all clear
    for (int j = 0; j < 8 * sets; ++j)
        above |= found[j] >> (bits - 1) >> 1;
    const auto w = [&](int i, int j) { return static_cast<word>(found[8 * i + j]); };
    word differs = 0;
    for (int i = 0; i < sets; ++i) {
        const word shifted_down = x[i] >> k[i];
        // popcnt: pext(x, x) is popcnt(x) ones at the bottom.
        differs |= static_cast<word>(count_leading(extract(x[i], x[i])) + w(i, 0) - bits);
        // lzcnt: the top set bit at bits − 1 − lzcnt (none for a zero word).
        const word leading = w(i, 1);
        differs |= leading > bits ? 1 : 0;
        const word top = leading < bits ? powers.of[(bits - 1 - leading) % bits] : 0;
        differs |= (shifted_down & ~(top - 1 + (top == 0 ? 1 : 0))) ^ top;
    }
    for (int i = 0; i < sets; ++i) {
        // shlx: x · 2^k, by the multiplier.
        const word shifted_up = w(i, 7);
        differs |= static_cast<word>(x[i] * powers.of[k[i]]) ^ shifted_up;
        // tzcnt: the ones below the lowest set bit of x << k, counted by
        // popcnt (all of them for a zero word).
        differs |= count_ones(static_cast<word>(~shifted_up & (shifted_up - 1))) ^ w(i, 2);
    }
    for (int i = 0; i < sets; ++i) {
        // pdep and pext, each undone by the other over the same mask.
        const word low_ones = extract(~word{0}, m[i]);
        differs |= (w(i, 3) & ~m[i]) | (extract(w(i, 3), m[i]) ^ (x[i] & low_ones));
        differs |= (w(i, 4) & ~low_ones) | (deposit(w(i, 4), m[i]) ^ (x[i] & m[i]));
    }
    for (int i = 0; i < sets; ++i) {
        // mulx: beside a second product by mul, x · (b ± 1) with b's last
        // bit turned, another value on another instruction: they differ by
        // x, added to the second where b is odd and to the first where it
        // is even.
        word high;
        const word low = multiply_other_way(x[i], b[i] ^ 1, &high);
        const word odd = static_cast<word>(0 - (b[i] & 1)), to_second = x[i] & odd, to_first = x[i] & ~odd;
        const twice first = (static_cast<twice>(w(i, 6)) << bits | w(i, 5)) + to_first,
                    second = (static_cast<twice>(high) << bits | low) + to_second;
        differs |= static_cast<word>((first ^ second) >> bits) | static_cast<word>(first ^ second);
    }
    return differs | above;
}

// Written out: the ones by halving sums, the deposit and the extraction
// one bit of the mask at a time.
word count_ones_plain(word x)
{
    word count = 0;
    for (int bit = 0; bit < bits; ++bit)
        count += (x >> bit) & 1;
    return count;
}

word deposit_plain(word x, word m)
{
    word out = 0;
    for (int bit = 0, next = 0; bit < bits; ++bit)
        if ((m >> bit & 1) != 0)
            out |= ((x >> next++) & 1) << bit;
    return out;
}

word extract_plain(word x, word m)
{
    word out = 0;
    for (int bit = 0, next = 0; bit < bits; ++bit)
        if ((m >> bit & 1) != 0)
            out |= ((x >> bit) & 1) << next++;
    return out;
}

// Each wrong result of a set that failed, against the operation written
// out. Apart, so that the check's registers hold the set.
__attribute__((noinline)) void name_wrong_bits(round_fault* fault, const std::uint64_t* found, word x, word m, word b,
                                               unsigned k)
{
    const word shifted_down = x >> k, shifted_up = static_cast<word>(x << k);
    // A result whose bits above the word are not clear is wrong as a whole.
    const auto w = [&](int j) { return found[j] >> (bits - 1) >> 1 != 0 ? ~word{0} : static_cast<word>(found[j]); };
    if (w(0) != count_ones_plain(x))
        note_round_fault(fault, "popcnt", x, 1, 0, w(0), count_ones_plain(x));
    const bool leading_right = shifted_down == 0 ? w(1) == bits : w(1) < bits && shifted_down >> (bits - 1 - w(1)) == 1;
    if (!leading_right)
        note_round_fault(fault, "lzcnt", shifted_down, 1, 0, w(1),
                         shifted_down == 0 ? bits : bits - 1 - find_top_bit(shifted_down));
    const bool trailing_right =
        shifted_up == 0 ? w(2) == bits
                        : w(2) < bits && (shifted_up >> w(2) & 1) == 1 && (shifted_up & ((word{1} << w(2)) - 1)) == 0;
    if (!trailing_right) {
        int trailing = 0;
        while (trailing < bits && (shifted_up >> trailing & 1) == 0)
            ++trailing;
        note_round_fault(fault, "tzcnt", shifted_up, 1, 0, w(2), static_cast<std::uint64_t>(trailing));
    }
    if (w(3) != deposit_plain(x, m))
        note_round_fault(fault, "pdep", x, 2, m, w(3), deposit_plain(x, m));
    if (w(4) != extract_plain(x, m))
        note_round_fault(fault, "pext", x, 2, m, w(4), extract_plain(x, m));
    const auto product = multiply_by_halves<word>(x, b);
    if (w(5) != product.low || w(6) != product.high)
        note_round_fault(fault, "mulx", x, 2, b, w(5) != product.low ? w(5) : w(6),
                         w(5) != product.low ? product.low : product.high);
    if ((w(7) & ((word{1} << k) - 1)) != 0 || w(7) >> k != (x & (static_cast<word>(~word{0}) >> k)))
        note_round_fault(fault, "shlx", x, 2, k, w(7), shifted_up);
}

}  // namespace

long long run_bit_ops_round(round_room& room, round_fault* fault)
{
    enum { sets = round_values / 8 };
    word x[sets], m[sets], b[sets];
    unsigned k[sets];
    std::uint64_t state = room.seed;
    for (int i = 0; i < sets; ++i) {
        x[i] = static_cast<word>(next_operand(state));
        // Sparse and dense masks, and now and then a zero for the counts.
        m[i] = static_cast<word>(next_operand(state) & (i % 2 ? next_operand(state) : ~word{0}));
        b[i] = static_cast<word>(next_operand(state));
        k[i] = static_cast<unsigned>(next_operand(state) % bits);
        if (i == sets - 1 && (state & 7) == 0)
            x[i] = 0;
    }
    std::uint64_t* found = room.found;
    for (int i = 0; i < sets; ++i) {
        word high;
        found[std::size_t{8} * i] = count_ones(x[i]);
        found[8 * i + 1] = count_leading(x[i] >> k[i]);
        found[8 * i + 2] = count_trailing(x[i] << k[i]);
        found[8 * i + 3] = deposit(x[i], m[i]);
        found[8 * i + 4] = extract(x[i], m[i]);
        found[8 * i + 5] = multiply(x[i], b[i], &high);
        found[8 * i + 6] = high;
        found[8 * i + 7] = static_cast<word>(x[i] << k[i]);
    }
    forget_values(found);
    if (room.unchecked)
        return 0;
    // Each word read alone, as it was written: a wider load of what
    // narrower stores wrote waits for them to leave.
    if (find_round_difference<sets>(found, x, m, b, k) == 0)
        return 0;
    for (int i = 0; i < sets; ++i)
        name_wrong_bits(fault, found + std::size_t{8} * i, x[i], m[i], b[i], k[i]);
    return fault->wrong;
}
