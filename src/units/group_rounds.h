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

// Carry-less products of 64-bit words, two at a time: multiply_pairs(a, b, out)
// gives a[0]·b[0] and a[1]·b[1], low words first.
template <class multiply_two>
long long run_carryless_round(round_room& room, round_fault* fault, const char* name, multiply_two multiply_pairs)
{
    enum { products = round_values / 2 };
    std::uint64_t a[products], b[products];
    std::uint64_t state = room.seed;
    for (int i = 0; i < products; ++i) {
        a[i] = next_operand(state);
        b[i] = next_operand(state);
    }
    for (int i = 0; i < products; i += 2)
        multiply_pairs(a + i, b + i, room.found + 2 * i);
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
