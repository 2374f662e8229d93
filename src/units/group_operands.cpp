/*
 * Makes the rounds' operands and the results due for them from integer arithmetic and the plain
 * CRC and SHA-256 code, so the instructions being checked have no part in the answer. Halves and
 * product cases follow from the caller's seed or state alone. The CRC patterns and SHA-256 links
 * start from fixed seeds, are built on first request under make_once, and are then shared by
 * reference.
 */
#include "units/group_operands.h"

#include <atomic>
#include <cstring>

#include "common/made_once.h"
#include "common/plain_crypto.h"

std::uint32_t widen_half_bits(std::uint16_t half)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(half >> 15) << 31;
    const unsigned exponent = half >> 10 & 0x1f;
    std::uint32_t fraction = half & 0x3ffu;
    if (exponent == 0x1f)
        return sign | 0x7f800000u | fraction << 13;
    // 0x3c00 (1.0) has exponent 15, which becomes 127: 0x3f800000.
    if (exponent != 0)
        return sign | (exponent - 15 + 127) << 23 | fraction << 13;
    if (fraction == 0)
        return sign;
    // A subnormal is shifted until its leading one reaches bit 10, the implicit place, and the
    // exponent drops by as much. 0x0001 shifts 10 times, giving exponent 103, or 2^-24.
    int shift = 0;
    while ((fraction & 0x400u) == 0) {
        fraction <<= 1;
        ++shift;
    }
    return sign | static_cast<std::uint32_t>(1 - 15 + 127 - shift) << 23 | (fraction & 0x3ffu) << 13;
}

void make_half_inputs(std::uint64_t seed, std::uint16_t* halves, int count)
{
    for (int i = 0; i < count; ++i) {
        // Consecutive seeds take adjacent runs of halves, and the cast wraps past 65535.
        auto half =
            static_cast<std::uint16_t>(seed * static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(i));
        if ((half & 0x7c00) == 0x7c00 && (half & 0x3ff) != 0)
            half = static_cast<std::uint16_t>(half & 0xfc00);
        halves[i] = half;
    }
}

product_error_case make_product_error_case(std::uint64_t& state)
{
    const std::uint64_t r = next_operand(state);
    // Exponents from -40 to 40 keep the product and its remainder normal doubles.
    const int ea = static_cast<int>(r % 81) - 40, eb = static_cast<int>((r >> 8) % 81) - 40;
    const std::uint64_t an = 1ull << 52 | (next_operand(state) >> 12), bn = 1ull << 52 | (next_operand(state) >> 12);
    const auto p = multiply_by_halves<std::uint64_t>(an, bn);
    // The product has 105 or 106 bits; rounded to 53, to the nearest, ties
    // to even.
    const int shift = (p.high >> 41) != 0 ? 53 : 52;
    std::uint64_t rounded = p.high << (64 - shift) | p.low >> shift;
    const std::uint64_t rest = p.low & ((1ull << shift) - 1), half = 1ull << (shift - 1);
    const bool up = rest > half || (rest == half && (rounded & 1) != 0);
    std::int64_t error = static_cast<std::int64_t>(rest);
    int rounded_shift = shift;
    // Rounding up leaves p above the product, so the remainder turns negative.
    if (up) {
        error -= static_cast<std::int64_t>(1ull << shift);
        // A carry out to 2^53 is halved, as make_double_bits takes only n below 2^53.
        if (++rounded == 1ull << 53) {
            rounded >>= 1;
            ++rounded_shift;
        }
    }
    const std::uint64_t magnitude = static_cast<std::uint64_t>(error < 0 ? -error : error);
    // A zero remainder is written directly, since make_double_bits needs a nonzero n.
    return {make_double_bits(an, ea - 52), make_double_bits(bn, eb - 52),
            make_double_bits(rounded, rounded_shift + ea + eb - 104, true),
            magnitude == 0 ? 0 : make_double_bits(magnitude, ea + eb - 104, error < 0)};
}

const crc_pattern_table& find_crc_patterns()
{
    static crc_pattern_table table;
    static std::atomic<int> made{0};
    make_once(made, [] {
        std::uint64_t state = 0x6372633332632121ull;
        for (int p = 0; p < crc_patterns; ++p) {
            for (int i = 0; i < crc_buffer_bytes; i += 8) {
                const std::uint64_t word = next_operand(state);
                std::memcpy(table.data[p] + i, &word, 8);
            }
            table.sums[p] = add_crc32c(0xffffffffu, table.data[p], crc_buffer_bytes);
        }
    });
    return table;
}

void make_sha256_block(int link, std::uint8_t* block)
{
    // The odd multiplier gives different links different starting states.
    std::uint64_t state = 0x7368613235362121ull ^ static_cast<std::uint64_t>(link) * 0xd1342543de82ef95ull;
    for (int i = 0; i < 64; i += 8) {
        const std::uint64_t word = next_operand(state);
        std::memcpy(block + i, &word, 8);
    }
}
const sha256_link_chain& find_sha256_links()
{
    static sha256_link_chain chain;
    static std::atomic<int> made{0};
    make_once(made, [] {
        start_sha256(chain.states[0]);
        for (int j = 0; j < sha256_links; ++j) {
            std::uint8_t block[64];
            make_sha256_block(j, block);
            // Compression works in place, so state j is copied first and stays as link j's input.
            std::memcpy(chain.states[j + 1], chain.states[j], sizeof chain.states[j]);
            compress_sha256(chain.states[j + 1], block);
        }
    });
    return chain;
}
