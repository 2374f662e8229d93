// What the groups' rounds share, whichever family wrote them: their
// operands, the exact values built from integers alone (a double, a float,
// an x87 value, a wide product), and the rounds every family runs with its
// own instructions handed in. The groups' files include it, and the crypto
// check for its chains' operands.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/plain_crypto.h"
#include "units/instruction_groups.h"

// The round's next operand (splitmix64).
inline std::uint64_t next_operand(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

inline int find_top_bit(std::uint64_t n)
{
    int top = 63;
    while (top > 0 && (n >> top) == 0)
        --top;
    return top;
}

// The bits of n · 2^e as a double, for 0 < n < 2^53 and a normal result;
// of n · 2^e as a float, for 0 < n < 2^24.
inline std::uint64_t make_double_bits(std::uint64_t n, int e, bool negative = false)
{
    const int top = find_top_bit(n);
    return static_cast<std::uint64_t>(negative) << 63 | static_cast<std::uint64_t>(top + e + 1023) << 52 |
           ((n << (52 - top)) & ((1ull << 52) - 1));
}
inline std::uint32_t make_float_bits(std::uint32_t n, int e, bool negative = false)
{
    const int top = find_top_bit(n);
    return static_cast<std::uint32_t>(negative) << 31 | static_cast<std::uint32_t>(top + e + 127) << 23 |
           ((n << (23 - top)) & ((1u << 23) - 1));
}

// An x87 value as memory holds it: the 64-bit significand, its top bit
// set, and the sign and biased exponent; n · 2^e for n < 2^64 (0 for 0).
struct extended_bits {
    std::uint64_t significand;
    std::uint64_t exponent;
};
inline extended_bits make_extended_bits(std::uint64_t n, int e)
{
    if (n == 0)
        return {0, 0};
    const int top = find_top_bit(n);
    return {n << (63 - top), static_cast<std::uint64_t>(top + e + 16383)};
}

// A product twice the word's width from half-width products alone.
template <class word> struct wide_pair {
    word high, low;
};
template <class word> wide_pair<word> multiply_by_halves(word a, word b)
{
    constexpr int half = static_cast<int>(sizeof(word)) * 4;
    constexpr word mask = (word{1} << half) - 1;
    const word a0 = a & mask, a1 = a >> half, b0 = b & mask, b1 = b >> half;
    const word p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const word middle = (p00 >> half) + (p01 & mask) + (p10 & mask);
    return {static_cast<word>(p11 + (p01 >> half) + (p10 >> half) + (middle >> half)),
            static_cast<word>(middle << half | (p00 & mask))};
}

// A fused product's exact error, built from integers: a and b with full
// significands, p their product rounded to the nearest double, and e the
// product's exact remainder a·b − p, which a fused multiply-add of a, b
// and −p gives exactly. Each as a double's bits.
struct product_error_case {
    std::uint64_t a, b, minus_p, e;
};
product_error_case make_product_error_case(std::uint64_t& state);

// A half-precision value's bits as a float's: its exponent rebased, a
// subnormal normalised; infinities and NaNs stay so.
std::uint32_t widen_half_bits(std::uint16_t half);

// The halves of a round, from the seed's place among all 65536, NaNs
// made infinities (a NaN's payload need not come back alike).
void make_half_inputs(std::uint64_t seed, std::uint16_t* halves, int count);

// The families' plain groups, written in C++ alone: each instruction is
// whatever the compiler gives for the operation on this processor.
long long run_plain_integer_round(round_room& room, round_fault* fault);
long long run_plain_fpu_round(round_room& room, round_fault* fault);
long long run_plain_convert_round(round_room& room, round_fault* fault);

// The rounds whose checks every family shares, each with its family's
// instructions handed in: what they compute is written once here, the
// instruction in the family's file of the group.

// A product's exact remainder by a fused multiply-add: fused(a, b, c) gives
// a·b + c rounded once, each as a double's bits.
template <class fused_add>
long long run_fused_round(round_room& room, round_fault* fault, const char* name, fused_add fused)
{
    product_error_case cases[round_values];
    std::uint64_t state = room.seed;
    for (auto& one : cases)
        one = make_product_error_case(state);
    for (int i = 0; i < round_values; ++i)
        room.found[i] = fused(cases[i].a, cases[i].b, cases[i].minus_p);
    forget_values(room.found);
    if (room.unchecked)
        return 0;
    for (int i = 0; i < round_values; ++i)
        if (room.found[i] != cases[i].e)
            note_round_fault(fault, name, cases[i].a, 2, cases[i].b, room.found[i], cases[i].e);
    return fault->wrong;
}

// Half precision both ways, eight halves at a time: convert(in, floats,
// back) widens eight halves and narrows the floats back.
template <class convert_eight>
long long run_half_round(round_room& room, round_fault* fault, const char* widen, const char* narrow,
                         convert_eight convert)
{
    enum { halves = round_values / 2 };
    std::uint16_t in[halves];
    make_half_inputs(room.seed, in, halves);
    std::uint64_t* found = room.found;
    for (int i = 0; i < halves; i += 8) {
        std::uint32_t floats[8];
        std::uint16_t back[8];
        convert(in + i, floats, back);
        for (int j = 0; j < 8; ++j) {
            found[2 * (i + j)] = floats[j];
            found[2 * (i + j) + 1] = back[j];
        }
    }
    forget_values(found);
    if (room.unchecked)
        return 0;
    for (int i = 0; i < halves; ++i) {
        if (found[2 * i] != widen_half_bits(in[i]))
            note_round_fault(fault, widen, in[i], 1, 0, found[2 * i], widen_half_bits(in[i]));
        if (found[2 * i + 1] != in[i])
            note_round_fault(fault, narrow, widen_half_bits(in[i]), 1, 0, found[2 * i + 1], in[i]);
    }
    return fault->wrong;
}

// Carry-less products of 64-bit words, two at a time: multiply(a, b, out)
// gives a[0]·b[0] and a[1]·b[1], low words first.
template <class multiply_two>
long long run_carryless_round(round_room& room, round_fault* fault, const char* name, multiply_two multiply)
{
    enum { products = round_values / 2 };
    std::uint64_t a[products], b[products];
    std::uint64_t state = room.seed;
    for (int i = 0; i < products; ++i) {
        a[i] = next_operand(state);
        b[i] = next_operand(state);
    }
    for (int i = 0; i < products; i += 2)
        multiply(a + i, b + i, room.found + 2 * i);
    forget_values(room.found);
    if (room.unchecked)
        return 0;
    for (int i = 0; i < products; ++i) {
        const carryless_product due = multiply_carryless(a[i], b[i]);
        const bool low_wrong = room.found[2 * i] != due.low;
        if (low_wrong || room.found[2 * i + 1] != due.high)
            note_round_fault(fault, name, a[i], 2, b[i], room.found[2 * i + (low_wrong ? 0 : 1)],
                             low_wrong ? due.low : due.high);
    }
    return fault->wrong;
}

// CRC-32C over 64-byte buffers, by bytes and by 32-bit words in turn:
// add_bytes and add_words run the instruction over a buffer from a sum.
template <class by_bytes, class by_words>
long long run_crc32_round(round_room& room, round_fault* fault, by_bytes add_bytes, by_words add_words)
{
    enum { bytes = 64 };
    std::uint64_t state = room.seed;
    alignas(8) std::uint8_t data[round_values][bytes];
    for (auto& buffer : data)
        for (int i = 0; i < bytes; i += 8) {
            const std::uint64_t word = next_operand(state);
            std::memcpy(buffer + i, &word, 8);
        }
    for (int s = 0; s < round_values; ++s)
        room.found[s] = s % 2 == 0 ? add_bytes(0xffffffffu, data[s], bytes) : add_words(0xffffffffu, data[s], bytes);
    forget_values(room.found);
    if (room.unchecked)
        return 0;
    for (int s = 0; s < round_values; ++s) {
        const std::uint32_t due = add_crc32c(0xffffffffu, data[s], bytes);
        if (room.found[s] != due) {
            std::uint64_t first;
            std::memcpy(&first, data[s], 8);
            note_round_fault(fault, s % 2 == 0 ? "crc32 (bytes)" : "crc32 (words)", first, 1, 0, room.found[s], due);
        }
    }
    return fault->wrong;
}

// SHA-256's compression over chains of four blocks from its start:
// compress(state, data, blocks) by the instructions.
template <class compress_blocks>
long long run_sha256_round(round_room& room, round_fault* fault, const char* name, compress_blocks compress)
{
    enum { chains = round_values / 4, blocks = 4 };
    std::uint64_t state = room.seed;
    std::uint8_t data[chains][64 * blocks];
    for (auto& chain : data)
        for (int i = 0; i < 64 * blocks; i += 8) {
            const std::uint64_t word = next_operand(state);
            std::memcpy(chain + i, &word, 8);
        }
    for (int c = 0; c < chains; ++c) {
        std::uint32_t words[8];
        start_sha256(words);
        compress(words, data[c], blocks);
        std::memcpy(room.found + 4 * c, words, sizeof words);
    }
    forget_values(room.found);
    if (room.unchecked)
        return 0;
    for (int c = 0; c < chains; ++c) {
        std::uint32_t due[8];
        start_sha256(due);
        for (int b = 0; b < blocks; ++b)
            compress_sha256(due, data[c] + 64 * b);
        std::uint64_t due_words[4];
        std::memcpy(due_words, due, sizeof due);
        for (int i = 0; i < 4; ++i)
            if (room.found[4 * c + i] != due_words[i]) {
                std::uint64_t first;
                std::memcpy(&first, data[c], 8);
                note_round_fault(fault, name, first, 1, 0, room.found[4 * c + i], due_words[i]);
            }
    }
    return fault->wrong;
}
