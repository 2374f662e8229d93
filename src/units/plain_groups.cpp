// The plain groups: the scalar integer unit, the floating-point divider and
// square root, and the conversions, as the compiler writes them for this
// processor (mul and div, or mul, umulh and udiv; divsd, or fdiv and fsqrt;
// cvtsi2sd, or scvtf). Every result is made first and checked after, each
// against a value built from integers alone or by its inverse.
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

}  // namespace

// Eight operand pairs, eight results each: the full product's two words,
// the quotient and remainder, a rotation, both shifts, the leading zeros.
long long run_plain_integer_round(round_room& room, round_fault* fault)
{
    enum { sets = round_values / 8 };
    word a[sets], b[sets];
    int k[sets];
    std::uint64_t state = room.seed;
    for (int i = 0; i < sets; ++i) {
        a[i] = static_cast<word>(next_operand(state));
        b[i] = static_cast<word>(next_operand(state) | 1);
        k[i] = 1 + static_cast<int>(next_operand(state) % (word_bits - 1));
    }
    std::uint64_t* found = room.found;
    for (int i = 0; i < sets; ++i) {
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
    if (room.unchecked)
        return 0;
    for (int i = 0; i < sets; ++i) {
        const auto product = multiply_by_halves<word>(a[i], b[i]);
        const auto w = [&](int j) { return static_cast<word>(found[8 * i + j]); };
        if (w(0) != product.high)
            note_round_fault(fault, "mul, high word", a[i], 2, b[i], found[std::size_t{8} * i], product.high);
        if (w(1) != product.low)
            note_round_fault(fault, "mul", a[i], 2, b[i], found[8 * i + 1], product.low);
        const auto back = multiply_by_halves<word>(w(2), b[i]);
        if (w(3) >= b[i] || back.high != 0 || back.low + w(3) != a[i] || back.low > a[i]) {
            // The quotient where it is the wrong one, else the remainder.
            const bool quotient_wrong = w(2) != a[i] / b[i];
            note_round_fault(fault, quotient_wrong ? "div" : "div, remainder", a[i], 2, b[i],
                             found[8 * i + (quotient_wrong ? 2 : 3)], quotient_wrong ? a[i] / b[i] : a[i] % b[i]);
        }
        const word unrotated = static_cast<word>(w(4) >> k[i] | w(4) << (word_bits - k[i]));
        if (unrotated != a[i])
            note_round_fault(fault, "rotate", a[i], 2, static_cast<std::uint64_t>(k[i]), found[8 * i + 4],
                             static_cast<word>(a[i] << k[i] | a[i] >> (word_bits - k[i])));
        const word low = static_cast<word>((word{1} << k[i]) - 1);
        if ((w(5) & low) != 0 || w(5) >> k[i] != (a[i] & (static_cast<word>(~word{0}) >> k[i])))
            note_round_fault(fault, "shl", a[i], 2, static_cast<std::uint64_t>(k[i]), found[8 * i + 5],
                             static_cast<word>(a[i] << k[i]));
        if (static_cast<word>(w(6) << k[i]) != (a[i] & static_cast<word>(~low)) || w(6) >> (word_bits - k[i]) != 0)
            note_round_fault(fault, "shr", a[i], 2, static_cast<std::uint64_t>(k[i]), found[8 * i + 6], a[i] >> k[i]);
        const word leading = w(7);
        if (leading >= word_bits || ((a[i] | 1) >> (word_bits - 1 - leading)) != 1)
            note_round_fault(fault, "clz", a[i], 1, 0, found[8 * i + 7],
                             static_cast<std::uint64_t>(word_bits - 1 - find_top_bit(a[i] | 1)));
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
// and back, a float to a double and a double to a float.
long long run_plain_convert_round(round_room& room, round_fault* fault)
{
    enum { sets = round_values / 8 };
    std::uint64_t state = room.seed;
    std::int64_t wide_n[sets];
    std::int32_t n[sets];
    std::uint64_t narrow[sets], wide_float[sets];
    for (int i = 0; i < sets; ++i) {
        const std::uint64_t r = next_operand(state);
        wide_n[i] = static_cast<std::int64_t>(r >> 11) * ((r & 1) != 0 ? -1 : 1);                        // under 2^53
        n[i] = static_cast<std::int32_t>(static_cast<std::int64_t>(r >> 40) * ((r & 2) != 0 ? -1 : 1));  // under 2^24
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
        const auto magnitude = [](std::int64_t v) { return static_cast<std::uint64_t>(v < 0 ? -v : v); };
        const auto due_double = [&](std::int64_t v) { return v == 0 ? 0 : make_double_bits(magnitude(v), 0, v < 0); };
        const std::uint64_t due_float =
            n[i] == 0 ? 0 : make_float_bits(static_cast<std::uint32_t>(magnitude(n[i])), 0, n[i] < 0);
        const std::uint64_t due_widened = wide_float[i];
        const std::uint64_t checks[8][3] = {
            {found[std::size_t{8} * i], due_double(wide_n[i]), static_cast<std::uint64_t>(wide_n[i])},
            {found[8 * i + 1], static_cast<std::uint64_t>(wide_n[i]), due_double(wide_n[i])},
            {found[8 * i + 2], due_float, static_cast<std::uint64_t>(static_cast<std::int64_t>(n[i]))},
            {found[8 * i + 3], static_cast<std::uint64_t>(static_cast<std::int64_t>(n[i])), due_float},
            {found[8 * i + 4], due_widened, narrow[i]},
            {found[8 * i + 5], narrow[i], due_widened},
            {found[8 * i + 6], due_double(n[i]), static_cast<std::uint64_t>(static_cast<std::int64_t>(n[i]))},
            {found[8 * i + 7], static_cast<std::uint64_t>(wide_n[i] >> 29),
             static_cast<std::uint64_t>(wide_n[i] >> 29)},
        };
        const char* const names[8] = {"int64 to double", "double to int64", "int32 to float",  "float to int32",
                                      "float to double", "double to float", "int32 to double", "int to float and back"};
        for (int j = 0; j < 8; ++j)
            if (checks[j][0] != checks[j][1])
                note_round_fault(fault, names[j], checks[j][2], 1, 0, checks[j][0], checks[j][1]);
    }
    return fault->wrong;
}
