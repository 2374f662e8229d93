// The plain groups: the scalar integer unit, the floating-point divider and
// square root, and the conversions, as the compiler writes them for this
// processor (mul and div, or mul, umulh and udiv; divsd, or fdiv and fsqrt;
// cvtsi2sd, or scvtf). Every result is made first and checked after, each
// against a value built from integers alone, by its inverse or by a path
// through another unit that costs less than the plain form; the plain form
// then names a wrong one.
#include "units/plain_groups.h"

#include <cstring>

#include "units/group_operands.h"

namespace {

// The processor's own word and twice it: 64 and 128 bits, or 32 and 64 on a
// 32-bit processor.
#if defined(__SIZEOF_INT128__)
using word = std::uint64_t;
__extension__ using wide = unsigned __int128;
#else
using word = std::uint32_t;
using wide = std::uint64_t;
#endif
constexpr int word_bits = static_cast<int>(sizeof(word)) * 8;

template <class value> std::uint64_t read_bits(value x)
{
    if constexpr (sizeof x == 8) {
        std::uint64_t bits;
        std::memcpy(&bits, &x, 8);
        return bits;
    } else {
        std::uint32_t bits;
        std::memcpy(&bits, &x, 4);
        return bits;
    }
}

template <class value, class bits> value make_value(bits b)
{
    value x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// A normal float's bits as a double's: its exponent rebased and its
// significand moved up.
std::uint64_t widen_float_bits(std::uint32_t f)
{
    return static_cast<std::uint64_t>(f >> 31) << 63 |
           static_cast<std::uint64_t>(((f >> 23) & 0xff) - 127 + 1023) << 52 |
           static_cast<std::uint64_t>(f & 0x7fffff) << 29;
}

// Whether a set's eight results hold, 0 where they do, each by a path that
// costs less than its plain form: the product beside a second one of
// another value (a product of the same value could be wrong alike), the
// quotient and remainder by one product back, the rotation and the shifts
// by the words they must be made of, the leading zeros by the top bit.
std::uint64_t find_set_difference(const std::uint64_t* found, word a, word b, int k)
{
    word w[8];
    std::uint64_t above = 0;  // a result's bits above the word, all clear
    for (int j = 0; j < 8; ++j) {
        w[j] = static_cast<word>(found[j]);
        above |= found[j] >> (word_bits - 1) >> 1;
    }
    // The product less a second one, a·(b − 1) (b is odd), is a.
    const wide less = (static_cast<wide>(w[0]) << word_bits | w[1]) - static_cast<wide>(a) * (b - 1);
    word differs = static_cast<word>(less >> word_bits) | (static_cast<word>(less) ^ a);
    const wide back = static_cast<wide>(w[2]) * b + w[3];
    differs |= static_cast<word>(back >> word_bits) | (static_cast<word>(back) ^ a) | (w[3] >= b ? 1 : 0);
    // The rotation turned back; the shifts hold the word's bits in place,
    // shl's low k bits clear, shr's high ones.
    differs |= static_cast<word>(w[4] >> k | w[4] << (word_bits - k)) ^ a;
    const word low = static_cast<word>((word{1} << k) - 1);
    differs |= (w[5] & low) | (w[6] >> (word_bits - k));
    differs |= (w[5] >> k) ^ (a & (static_cast<word>(~word{0}) >> k));
    differs |= static_cast<word>(w[6] << k) ^ (a & static_cast<word>(~low));
    const word leading = w[7];
    differs |= leading >= word_bits ? 1 : ((a | 1) >> (word_bits - 1 - leading)) ^ 1;
    return differs | above;
}

// Each wrong result of a set that failed, with its due value. Apart, so
// that the check's registers hold the set.
__attribute__((noinline)) void name_wrong_results(round_fault* fault, const std::uint64_t* found, word a, word b, int k)
{
    const auto product = multiply_by_halves<word>(a, b);
    // A result whose bits above the word are not clear is wrong as a whole.
    const auto w = [&](int j) {
        return found[j] >> (word_bits - 1) >> 1 != 0 ? static_cast<word>(~word{0}) : static_cast<word>(found[j]);
    };
    if (w(0) != product.high)
        note_round_fault(fault, "mul, high word", a, 2, b, w(0), product.high);
    if (w(1) != product.low)
        note_round_fault(fault, "mul", a, 2, b, w(1), product.low);
    const auto back = multiply_by_halves<word>(w(2), b);
    if (w(3) >= b || back.high != 0 || back.low + w(3) != a || back.low > a) {
        // The quotient where it is the wrong one, else the remainder.
        const bool quotient_wrong = w(2) != a / b;
        note_round_fault(fault, quotient_wrong ? "div" : "div, remainder", a, 2, b, quotient_wrong ? w(2) : w(3),
                         quotient_wrong ? a / b : a % b);
    }
    const word unrotated = static_cast<word>(w(4) >> k | w(4) << (word_bits - k));
    if (unrotated != a)
        note_round_fault(fault, "rotate", a, 2, static_cast<std::uint64_t>(k), w(4),
                         static_cast<word>(a << k | a >> (word_bits - k)));
    const word low = static_cast<word>((word{1} << k) - 1);
    if ((w(5) & low) != 0 || w(5) >> k != (a & (static_cast<word>(~word{0}) >> k)))
        note_round_fault(fault, "shl", a, 2, static_cast<std::uint64_t>(k), w(5), static_cast<word>(a << k));
    if (static_cast<word>(w(6) << k) != (a & static_cast<word>(~low)) || w(6) >> (word_bits - k) != 0)
        note_round_fault(fault, "shr", a, 2, static_cast<std::uint64_t>(k), w(6), a >> k);
    const word leading = w(7);
    if (leading >= word_bits || ((a | 1) >> (word_bits - 1 - leading)) != 1)
        note_round_fault(fault, "clz", a, 1, 0, w(7), static_cast<std::uint64_t>(word_bits - 1 - find_top_bit(a | 1)));
}

// Each wrong conversion of a set that failed, against the values built
// from its integers. Apart, so that the check's registers hold the set.
__attribute__((noinline)) void name_wrong_conversions(round_fault* fault, const std::uint64_t* w, std::int64_t wide_n,
                                                      std::int32_t n, std::uint64_t narrow, std::uint64_t wide_float)
{
    const auto magnitude = [](std::int64_t v) { return static_cast<std::uint64_t>(v < 0 ? -v : v); };
    const auto due_double = [&](std::int64_t v) { return v == 0 ? 0 : make_double_bits(magnitude(v), 0, v < 0); };
    const std::uint64_t due_float = n == 0 ? 0 : make_float_bits(static_cast<std::uint32_t>(magnitude(n)), 0, n < 0);
    const std::uint64_t checks[8][3] = {
        {w[0], due_double(wide_n), static_cast<std::uint64_t>(wide_n)},
        {w[1], static_cast<std::uint64_t>(wide_n), due_double(wide_n)},
        {w[2], due_float, static_cast<std::uint64_t>(static_cast<std::int64_t>(n))},
        {w[3], static_cast<std::uint64_t>(static_cast<std::int64_t>(n)), due_float},
        {w[4], wide_float, narrow},
        {w[5], narrow, wide_float},
        {w[6], due_double(n), static_cast<std::uint64_t>(static_cast<std::int64_t>(n))},
        {w[7], static_cast<std::uint64_t>(wide_n >> 29), static_cast<std::uint64_t>(wide_n >> 29)},
    };
    const char* const names[8] = {"int64 to double", "double to int64", "int32 to float",  "float to int32",
                                  "float to double", "double to float", "int32 to double", "int to float and back"};
    for (int j = 0; j < 8; ++j)
        if (checks[j][0] != checks[j][1])
            note_round_fault(fault, names[j], checks[j][2], 1, 0, checks[j][0], checks[j][1]);
}

}  // namespace

// Eight operand pairs, eight results each: the full product's two words,
// the quotient and remainder, a rotation, both shifts, the leading zeros.
long long run_plain_integer_round(round_room& room, round_fault* fault)
{
    enum { sets = round_values / 8 };
    word a[sets], b[sets];
    int k[sets];
    std::uint64_t state = room.seed;
    // Each set checked while the next is made, so that the checks run
    // beside the making: a set's results stay in memory from their making
    // until then.
    std::uint64_t* found = room.found;
    for (int i = 0; i <= sets; ++i) {
        if (i < sets) {
            a[i] = static_cast<word>(next_operand(state));
            b[i] = static_cast<word>(next_operand(state) | 1);
            k[i] = 1 + static_cast<int>(next_operand(state) % (word_bits - 1));
            const wide p = static_cast<wide>(a[i]) * b[i];
            found[std::size_t{8} * i] = static_cast<word>(p >> word_bits);
            found[8 * i + 1] = static_cast<word>(p);
            found[8 * i + 2] = a[i] / b[i];
            found[8 * i + 3] = a[i] % b[i];
            found[8 * i + 4] = static_cast<word>(a[i] << k[i] | a[i] >> (word_bits - k[i]));
            found[8 * i + 5] = static_cast<word>(a[i] << k[i]);
            found[8 * i + 6] = a[i] >> k[i];
            found[8 * i + 7] = static_cast<std::uint64_t>(__builtin_clzll(a[i] | 1) - (64 - word_bits));
        }
        forget_values(found);
        if (i == 0 || room.unchecked)
            continue;
        // Each word read alone, as it was written: a wider load of what
        // narrower stores wrote waits for them to leave.
        const std::uint64_t* w = found + std::size_t{8} * (i - 1);
        if (find_set_difference(w, a[i - 1], b[i - 1], k[i - 1]) != 0)
            name_wrong_results(fault, w, a[i - 1], b[i - 1], k[i - 1]);
    }
    return fault->wrong;
}

// Quotients and square roots that are exact, of doubles and floats: q·b
// divided by b, and s·s's root, each built from integers with its
// exponent.
long long run_plain_fpu_round(round_room& room, round_fault* fault)
{
    enum { sets = round_values / 4 };
    std::uint64_t a[sets], b[sets], q[sets], s[sets], x[sets];
    std::uint64_t state = room.seed;
    for (int i = 0; i < sets; ++i) {
        const std::uint64_t r = next_operand(state);
        const int e1 = static_cast<int>(r % 61) - 30, e2 = static_cast<int>((r >> 8) % 61) - 30;
        const bool single = i % 2 == 1;
        const std::uint64_t n = 1 + next_operand(state) % (single ? (1u << 12) - 1 : (1ull << 26) - 1);
        const std::uint64_t m = 1 + next_operand(state) % (single ? (1u << 12) - 1 : (1ull << 26) - 1);
        if (single) {
            b[i] = make_float_bits(static_cast<std::uint32_t>(n), e1);
            q[i] = make_float_bits(static_cast<std::uint32_t>(m), e2);
            a[i] = make_float_bits(static_cast<std::uint32_t>(n * m), e1 + e2);
            s[i] = make_float_bits(static_cast<std::uint32_t>(m), e1);
            x[i] = make_float_bits(static_cast<std::uint32_t>(m * m), 2 * e1);
        } else {
            b[i] = make_double_bits(n, e1);
            q[i] = make_double_bits(m, e2);
            a[i] = make_double_bits(n * m, e1 + e2);
            s[i] = make_double_bits(m, e1);
            x[i] = make_double_bits(m * m, 2 * e1);
        }
    }
    std::uint64_t* found = room.found;
    for (int i = 0; i < sets; i += 2) {
        found[std::size_t{2} * i] = read_bits(make_value<double>(a[i]) / make_value<double>(b[i]));
        found[2 * i + 1] = read_bits(__builtin_sqrt(make_value<double>(x[i])));
        found[2 * i + 2] = read_bits(make_value<float>(static_cast<std::uint32_t>(a[i + 1])) /
                                     make_value<float>(static_cast<std::uint32_t>(b[i + 1])));
        found[2 * i + 3] = read_bits(__builtin_sqrtf(make_value<float>(static_cast<std::uint32_t>(x[i + 1]))));
    }
    forget_values(found);
    if (room.unchecked)
        return 0;
    for (int i = 0; i < sets; ++i) {
        const bool single = i % 2 == 1;
        if (found[std::size_t{2} * i] != q[i])
            note_round_fault(fault, single ? "divide float" : "divide double", a[i], 2, b[i], found[std::size_t{2} * i],
                             q[i]);
        if (found[2 * i + 1] != s[i])
            note_round_fault(fault, single ? "square root float" : "square root double", x[i], 1, 0, found[2 * i + 1],
                             s[i]);
    }
    return fault->wrong;
}

// Conversions whose values the narrower form holds exactly, each checked
// against the bits built from integers: an integer to a double and a float
// and back, a float to a double and a double to a float. The integers are
// built with their values' bits, a top bit at any place (as the fpu's
// operands are), so that the due values cost no search for it.
long long run_plain_convert_round(round_room& room, round_fault* fault)
{
    enum { sets = round_values / 8 };
    std::uint64_t state = room.seed;
    std::int64_t wide_n[sets];
    std::int32_t n[sets];
    std::uint64_t wide_bits[sets], n_bits[sets], narrow[sets], wide_float[sets];
    for (int i = 0; i < sets; ++i) {
        const std::uint64_t r = next_operand(state);
        // Built from their bits, as the fpu's operands are: a top bit at
        // any place under 2^53 (under 2^24), the bits below it the
        // operand's, and the double's (the float's) bits beside.
        const int top = static_cast<int>((r & 63) * 53 >> 6), narrow_top = static_cast<int>((r >> 6 & 31) * 24 >> 5);
        const std::uint64_t magnitude = ((r >> 11) & ((2ull << top) - 1)) | 1ull << top;
        const std::uint32_t narrow_magnitude =
            static_cast<std::uint32_t>(((r >> 40) & ((2ull << narrow_top) - 1)) | 1ull << narrow_top);
        wide_n[i] = static_cast<std::int64_t>(magnitude) * ((r & 1) != 0 ? -1 : 1);
        n[i] = static_cast<std::int32_t>(narrow_magnitude) * ((r & 2) != 0 ? -1 : 1);
        wide_bits[i] = (r & 1) << 63 | static_cast<std::uint64_t>(top + 1023) << 52 |
                       ((magnitude << (52 - top)) & ((1ull << 52) - 1));
        n_bits[i] = (r & 2) << 30 | static_cast<std::uint64_t>(narrow_top + 127) << 23 |
                    ((narrow_magnitude << (23 - narrow_top)) & ((1u << 23) - 1));
        narrow[i] = make_float_bits(static_cast<std::uint32_t>(1 + (r >> 20) % ((1u << 24) - 1)),
                                    static_cast<int>(r % 200) - 100, (r & 4) != 0);
        wide_float[i] = widen_float_bits(static_cast<std::uint32_t>(narrow[i]));
    }
    std::uint64_t* found = room.found;
    for (int i = 0; i < sets; ++i) {
        const double d = static_cast<double>(wide_n[i]);
        const float f = static_cast<float>(n[i]);
        found[std::size_t{8} * i] = read_bits(d);
        found[8 * i + 1] = static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
        found[8 * i + 2] = read_bits(f);
        found[8 * i + 3] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(f)));
        found[8 * i + 4] = read_bits(static_cast<double>(make_value<float>(static_cast<std::uint32_t>(narrow[i]))));
        found[8 * i + 5] = read_bits(static_cast<float>(make_value<double>(wide_float[i])));
        found[8 * i + 6] = read_bits(static_cast<double>(n[i]));
        found[8 * i + 7] = static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<float>(wide_n[i] >> 29)));
    }
    forget_values(found);
    if (room.unchecked)
        return 0;
    for (int i = 0; i < sets; ++i) {
        const std::uint64_t* w = found + std::size_t{8} * i;
        const std::uint64_t differs =
            (w[0] ^ wide_bits[i]) | (w[1] ^ static_cast<std::uint64_t>(wide_n[i])) | (w[2] ^ n_bits[i]) |
            (w[3] ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(n[i]))) | (w[4] ^ wide_float[i]) |
            (w[5] ^ narrow[i]) | (w[6] ^ widen_float_bits(static_cast<std::uint32_t>(n_bits[i]))) |
            (w[7] ^ static_cast<std::uint64_t>(wide_n[i] >> 29));
        if (differs != 0)
            name_wrong_conversions(fault, w, wide_n[i], n[i], narrow[i], wide_float[i]);
    }
    return fault->wrong;
}
