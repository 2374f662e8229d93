// The rounds whose checks every family shares, each with its family's
// instructions handed in: what they compute is written once here, the
// instruction in the family's file of the group.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/plain_crypto.h"
#include "units/group_operands.h"
#include "units/instruction_groups.h"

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

// Four lanes, as the compiler's vector extension writes them on each
// family's vector unit (128 bits of 32-bit lanes, which every unit has):
// the half round's check runs there, beside the conversions' unit.
typedef std::uint16_t half_lanes __attribute__((vector_size(8)));
typedef std::uint16_t half_eight __attribute__((vector_size(16)));
typedef std::int16_t signed_half_lanes __attribute__((vector_size(8)));
typedef std::uint32_t word_lanes __attribute__((vector_size(16)));
typedef std::int32_t signed_lanes __attribute__((vector_size(16)));
typedef float float_lanes __attribute__((vector_size(16)));
typedef std::uint64_t wide_lanes __attribute__((vector_size(32)));

// The same bits as lanes of another kind.
template <class to, class from> to read_lanes_as(const from& lanes)
{
    static_assert(sizeof(to) == sizeof(from), "lanes of the same width");
    to out;
    std::memcpy(&out, &lanes, sizeof out);
    return out;
}

// Half precision both ways, eight halves at a time: convert(in, floats,
// back) widens eight halves and narrows the floats back. The floats fill
// the first half of the results, the halves narrowed back the second.
template <class convert_eight>
long long run_half_round(round_room& room, round_fault* fault, const char* widen, const char* narrow,
                         convert_eight convert)
{
    enum { halves = round_values / 2 };
    alignas(16) std::uint16_t in[halves];
    make_half_inputs(room.seed, in, halves);
    std::uint64_t* found = room.found;
    // Stored two words at a time, as the check reads them back: a load
    // of what several smaller stores wrote waits for them to leave.
    for (int i = 0; i < halves; i += 8) {
        std::uint32_t floats[8];
        std::uint16_t back[8];
        convert(in + i, floats, back);
        for (int j = 0; j < 8; j += 4) {
            word_lanes floats_here;
            half_lanes back_here;
            std::memcpy(&floats_here, floats + j, sizeof floats_here);
            std::memcpy(&back_here, back + j, sizeof back_here);
            const word_lanes halves_here = __builtin_convertvector(back_here, word_lanes), none = {};
            const word_lanes float_low = __builtin_shufflevector(floats_here, none, 0, 4, 1, 5),
                             float_high = __builtin_shufflevector(floats_here, none, 2, 6, 3, 7),
                             half_low = __builtin_shufflevector(halves_here, none, 0, 4, 1, 5),
                             half_high = __builtin_shufflevector(halves_here, none, 2, 6, 3, 7);
            std::memcpy(found + i + j, &float_low, sizeof float_low);
            std::memcpy(found + i + j + 2, &float_high, sizeof float_high);
            std::memcpy(found + halves + i + j, &half_low, sizeof half_low);
            std::memcpy(found + halves + i + j + 2, &half_high, sizeof half_high);
        }
    }
    forget_values(found);
    if (room.unchecked)
        return 0;
    // Eight halves at a time, four to each vector of 32-bit lanes; each
    // result word compared as its two 32-bit halves.
    word_lanes differs = {};
    for (int i = 0; i < halves; i += 8) {
        half_eight eight;
        std::memcpy(&eight, in + i, sizeof eight);
        const half_eight none = {};
        for (int j = 0; j < 8; j += 4) {
            // A half in the top of its lane, then shifted back with its
            // sign: sign, exponent and fraction in a float's places.
            const word_lanes high =
                j == 0 ? read_lanes_as<word_lanes>(__builtin_shufflevector(none, eight, 0, 8, 1, 9, 2, 10, 3, 11))
                       : read_lanes_as<word_lanes>(__builtin_shufflevector(none, eight, 4, 12, 5, 13, 6, 14, 7, 15));
            const word_lanes moved = read_lanes_as<word_lanes>(read_lanes_as<signed_lanes>(high) >> 3) & 0x8fffe000u;
            // The floats' bits by the integer and float units alone: times
            // 2^112 to rebase the exponent (exact, a subnormal half too, as
            // denormals are not made zero), an infinity's exponent all ones.
            const float_lanes rebased = read_lanes_as<float_lanes>(moved) * 0x1p112f;
            const word_lanes infinite = read_lanes_as<word_lanes>((high & 0x7c000000u) == 0x7c000000u);
            const word_lanes due = read_lanes_as<word_lanes>(rebased) | (infinite & 0x7f800000u);
            const word_lanes none_words = {};
            const word_lanes half_due = high >> 16;
            const auto read = [&](int at) {
                word_lanes words;
                std::memcpy(&words, found + at, sizeof words);
                return words;
            };
            differs |= (read(i + j) ^ __builtin_shufflevector(due, none_words, 0, 4, 1, 5)) |
                       (read(i + j + 2) ^ __builtin_shufflevector(due, none_words, 2, 6, 3, 7)) |
                       (read(halves + i + j) ^ __builtin_shufflevector(half_due, none_words, 0, 4, 1, 5)) |
                       (read(halves + i + j + 2) ^ __builtin_shufflevector(half_due, none_words, 2, 6, 3, 7));
        }
    }
    std::uint32_t any = 0;
    for (int j = 0; j < 4; ++j)
        any |= differs[j];
    if (any == 0)
        return 0;
    for (int i = 0; i < halves; ++i) {
        if (found[i] != widen_half_bits(in[i]))
            note_round_fault(fault, widen, in[i], 1, 0, found[i], widen_half_bits(in[i]));
        if (found[halves + i] != in[i])
            note_round_fault(fault, narrow, widen_half_bits(in[i]), 1, 0, found[halves + i], in[i]);
    }
    return fault->wrong;
}

// Carry-less products of 64-bit words, two at a time: multiply_pairs(a, b, out)
// gives a[0]·b[0] and a[1]·b[1], low words first. The round's products come
// in twos that check each other: a·b, a's low byte zero, and b·(a >> 8),
// its operands swapped and the first shifted, for a·b = (b·(a >> 8)) << 8,
// a shift of the whole product by a byte that the vector unit makes in one
// instruction: differ_shifted(product, second, count) gives nonzero where
// any of `count` products differs from its second shifted so. Between the
// two every bit of each operand is at random in one of them. A fault gives
// both wrong alike only where it moves with the operands' order and the
// shift (a stuck bit of the result or of a partial product does not); where
// they disagree, the product written out from shifts settles which was
// wrong.
template <class multiply_two, class compare_shifted>
long long run_carryless_round(round_room& room, round_fault* fault, const char* name, multiply_two multiply_pairs,
                              compare_shifted differ_shifted)
{
    enum { twos = round_values / 4 };
    std::uint64_t a[twos], b[twos], shifted[twos];
    std::uint64_t state = room.seed;
    for (int i = 0; i < twos; ++i) {
        a[i] = next_operand(state) & ~std::uint64_t{0xff};
        b[i] = next_operand(state);
        shifted[i] = a[i] >> 8;
    }
    std::uint64_t* product = room.found;
    std::uint64_t* second = room.found + 2 * twos;
    for (int i = 0; i < twos; i += 2) {
        multiply_pairs(a + i, b + i, product + 2 * i);
        multiply_pairs(b + i, shifted + i, second + 2 * i);
    }
    forget_values(room.found);
    if (room.unchecked || differ_shifted(product, second, int{twos}) == 0)
        return 0;
    for (int i = 0; i < 2 * twos; ++i) {
        const std::uint64_t x = i < twos ? a[i] : b[i - twos], y = i < twos ? b[i] : shifted[i - twos];
        const carryless_product due = multiply_carryless(x, y);
        const std::uint64_t low = read_once(room.found[2 * i]), high = read_once(room.found[2 * i + 1]);
        if (low != due.low || high != due.high)
            note_round_fault(fault, name, x, 2, y, low != due.low ? low : high, low != due.low ? due.low : due.high);
    }
    return fault->wrong;
}

// CRC-32C over 64-byte buffers, by bytes and by 32-bit words in turn:
// add_bytes and add_words run the instruction over a buffer from a sum.
// The sum is affine in the buffer, crc(m) = crc(0) ^ L(m) with L linear, so
// three buffers A, B and A ^ B ^ P, P one of the patterns, have sums whose
// exclusive-or is P's: the buffers come in threes, A and B at random, and
// the round's last buffer is a pattern itself. A wrong bit in one sum (or
// the same in all three) shows; where the three disagree with P, the plain
// table settles which was wrong.
template <class by_bytes, class by_words>
long long run_crc32_round(round_room& room, round_fault* fault, by_bytes add_bytes, by_words add_words)
{
    enum { bytes = crc_buffer_bytes, threes = round_values / 3 };
    const crc_pattern_table& patterns = find_crc_patterns();
    std::uint64_t state = room.seed;
    alignas(8) std::uint8_t data[round_values][bytes];
    int pattern[threes + 1];
    for (int t = 0; t <= threes; ++t)
        pattern[t] = static_cast<int>(next_operand(state) % crc_patterns);
    for (int t = 0; t < threes; ++t) {
        std::uint8_t* a = data[3 * t];
        std::uint8_t* b = data[3 * t + 1];
        std::uint8_t* c = data[3 * t + 2];
        for (int i = 0; i < bytes; i += 8) {
            const std::uint64_t x = next_operand(state), y = next_operand(state);
            std::uint64_t p;
            std::memcpy(&p, patterns.data[pattern[t]] + i, 8);
            const std::uint64_t z = x ^ y ^ p;
            std::memcpy(a + i, &x, 8);
            std::memcpy(b + i, &y, 8);
            std::memcpy(c + i, &z, 8);
        }
    }
    std::memcpy(data[round_values - 1], patterns.data[pattern[threes]], bytes);
    for (int s = 0; s < round_values; ++s)
        room.found[s] = s % 2 == 0 ? add_bytes(0xffffffffu, data[s], bytes) : add_words(0xffffffffu, data[s], bytes);
    forget_values(room.found);
    if (room.unchecked)
        return 0;
    std::uint64_t differ = room.found[round_values - 1] ^ patterns.sums[pattern[threes]];
    for (int t = 0; t < threes; ++t)
        differ |= room.found[3 * t] ^ room.found[3 * t + 1] ^ room.found[3 * t + 2] ^ patterns.sums[pattern[t]];
    if (differ == 0)
        return 0;
    for (int s = 0; s < round_values; ++s) {
        const std::uint32_t due = add_crc32c(0xffffffffu, data[s], bytes);
        const std::uint64_t found = read_once(room.found[s]);
        if (found != due) {
            std::uint64_t first;
            std::memcpy(&first, data[s], 8);
            note_round_fault(fault, s % 2 == 0 ? "crc32 (bytes)" : "crc32 (words)", first, 1, 0, found, due);
        }
    }
    return fault->wrong;
}

// SHA-256's compression over chains of four links of that chain, each
// from a link the round's seed chooses: compress(state, data, blocks) by the
// instructions from the state before the first link, due the state after
// the fourth. The plain compression settles a chain that differs (and is
// what the chain's states were made by).
template <class compress_blocks>
long long run_sha256_round(round_room& room, round_fault* fault, const char* name, compress_blocks compress)
{
    enum { chains = round_values / 4, blocks = 4 };
    const sha256_link_chain& links = find_sha256_links();
    std::uint64_t state = room.seed;
    int first[chains];
    std::uint8_t data[chains][64 * blocks];
    for (int c = 0; c < chains; ++c) {
        first[c] = static_cast<int>(next_operand(state) % (int{sha256_links} - int{blocks} + 1));
        for (int b = 0; b < blocks; ++b)
            make_sha256_block(first[c] + b, data[c] + 64 * b);
    }
    for (int c = 0; c < chains; ++c) {
        std::uint32_t words[8];
        std::memcpy(words, links.states[first[c]], sizeof words);
        compress(words, data[c], blocks);
        std::memcpy(room.found + 4 * c, words, sizeof words);
    }
    forget_values(room.found);
    if (room.unchecked)
        return 0;
    std::uint64_t differ = 0;
    for (int c = 0; c < chains; ++c) {
        std::uint64_t due_words[4];
        std::memcpy(due_words, links.states[first[c] + blocks], sizeof due_words);
        for (int i = 0; i < 4; ++i)
            differ |= room.found[4 * c + i] ^ due_words[i];
    }
    if (differ == 0)
        return 0;
    for (int c = 0; c < chains; ++c) {
        std::uint32_t due[8];
        std::memcpy(due, links.states[first[c]], sizeof due);
        for (int b = 0; b < blocks; ++b)
            compress_sha256(due, data[c] + 64 * b);
        std::uint64_t due_words[4];
        std::memcpy(due_words, due, sizeof due);
        for (int i = 0; i < 4; ++i) {
            const std::uint64_t found = read_once(room.found[4 * c + i]);
            if (found != due_words[i]) {
                std::uint64_t word;
                std::memcpy(&word, data[c], 8);
                note_round_fault(fault, name, word, 1, 0, found, due_words[i]);
            }
        }
    }
    return fault->wrong;
}
