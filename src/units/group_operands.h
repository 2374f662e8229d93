// The operands of the groups' rounds, whichever family wrote them, and the
// exact values built from integers alone that their results are held to (a
// double, a float, an x87 value, a wide product, a fused product's error, a
// half's widening). The groups' files include it, and the crypto check for
// its chains' operands.
#pragma once

#include <cstdint>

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
template <class unsigned_word> struct wide_pair {
    unsigned_word high, low;
};
template <class unsigned_word> wide_pair<unsigned_word> multiply_by_halves(unsigned_word a, unsigned_word b)
{
    constexpr int half = static_cast<int>(sizeof(unsigned_word)) * 4;
    constexpr unsigned_word mask = (unsigned_word{1} << half) - 1;
    const unsigned_word a0 = a & mask, a1 = a >> half, b0 = b & mask, b1 = b >> half;
    const unsigned_word p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const unsigned_word middle = (p00 >> half) + (p01 & mask) + (p10 & mask);
    return {static_cast<unsigned_word>(p11 + (p01 >> half) + (p10 >> half) + (middle >> half)),
            static_cast<unsigned_word>(middle << half | (p00 & mask))};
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

// Buffers of 64 bytes, each with its CRC-32C from 0xffffffff by the plain
// table, made once: the sums that a round's buffers are tied to.
enum { crc_buffer_bytes = 64, crc_patterns = 16 };
struct crc_pattern_table {
    alignas(8) std::uint8_t data[crc_patterns][crc_buffer_bytes];
    std::uint32_t sums[crc_patterns];
};
// Made once by whichever worker asks first, in a file of the base
// instructions: the groups' own files are made for their instructions.
const crc_pattern_table& find_crc_patterns();

// A chain of SHA-256's compressions, made once by the plain compression
// from the state the standard starts from: link j's block comes from its
// own operands, and state j is the state before it, j + 1 after. The same
// in every run, so that a run's rounds come again from its seed whichever
// worker made the chain.
enum { sha256_links = 1024 };
struct sha256_link_chain {
    std::uint32_t states[sha256_links + 1][8];
};
// Link j's block, from j alone.
void make_sha256_block(int link, std::uint8_t* block);
// The chain, made once as the patterns are.
const sha256_link_chain& find_sha256_links();
