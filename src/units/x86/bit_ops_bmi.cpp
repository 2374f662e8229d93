// The bit instructions: popcnt, lzcnt, tzcnt (BMI1), and BMI2's pdep, pext,
// mulx and shlx, on the processor's word. Each checked against the
// operation written out bit by bit, or the product by half-width products.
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
#endif
constexpr int bits = static_cast<int>(sizeof(word)) * 8;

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
    for (int i = 0; i < sets; ++i) {
        const word shifted_down = x[i] >> k[i], shifted_up = static_cast<word>(x[i] << k[i]);
        const auto w = [&](int j) { return static_cast<word>(found[8 * i + j]); };
        if (w(0) != count_ones_plain(x[i]))
            note_round_fault(fault, "popcnt", x[i], 1, 0, w(0), count_ones_plain(x[i]));
        const bool leading_right =
            shifted_down == 0 ? w(1) == bits : w(1) < bits && shifted_down >> (bits - 1 - w(1)) == 1;
        if (!leading_right)
            note_round_fault(fault, "lzcnt", shifted_down, 1, 0, w(1),
                             shifted_down == 0 ? bits : bits - 1 - find_top_bit(shifted_down));
        const bool trailing_right = shifted_up == 0 ? w(2) == bits
                                                    : w(2) < bits && (shifted_up >> w(2) & 1) == 1 &&
                                                          (shifted_up & ((word{1} << w(2)) - 1)) == 0;
        if (!trailing_right) {
            int trailing = 0;
            while (trailing < bits && (shifted_up >> trailing & 1) == 0)
                ++trailing;
            note_round_fault(fault, "tzcnt", shifted_up, 1, 0, w(2), static_cast<std::uint64_t>(trailing));
        }
        if (w(3) != deposit_plain(x[i], m[i]))
            note_round_fault(fault, "pdep", x[i], 2, m[i], w(3), deposit_plain(x[i], m[i]));
        if (w(4) != extract_plain(x[i], m[i]))
            note_round_fault(fault, "pext", x[i], 2, m[i], w(4), extract_plain(x[i], m[i]));
        const auto product = multiply_by_halves<word>(x[i], b[i]);
        if (w(5) != product.low || w(6) != product.high)
            note_round_fault(fault, "mulx", x[i], 2, b[i], w(5) != product.low ? w(5) : w(6),
                             w(5) != product.low ? product.low : product.high);
        if ((w(7) & ((word{1} << k[i]) - 1)) != 0 || w(7) >> k[i] != (x[i] & (static_cast<word>(~word{0}) >> k[i])))
            note_round_fault(fault, "shlx", x[i], 2, k[i], w(7), shifted_up);
    }
    return fault->wrong;
}
