// The plain algorithms against the standards' own examples, and every
// group of instructions this machine has run on many seeds finding nothing.
#include "common/plain_crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "units/group_operands.h"
#include "units/instruction_groups.h"

namespace {

std::string hex(const std::uint8_t* bytes, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        static const char digits[] = "0123456789abcdef";
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

TEST(plain_crypto, the_standards_examples)
{
    // FIPS 197, appendix C.1.
    std::uint8_t key[16], plain[16], keys[176], out[16];
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<std::uint8_t>(i);
        plain[i] = static_cast<std::uint8_t>(0x11 * i);
    }
    expand_aes_key(key, keys);
    encrypt_aes_block(keys, plain, out);
    EXPECT_EQ("69c4e0d86a7b0430d8cdb78070b4c55a", hex(out, 16));
    // FIPS 180-4's examples, "abc" and the empty message.
    std::uint8_t digest[32];
    digest_sha256(reinterpret_cast<const std::uint8_t*>("abc"), 3, digest);
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hex(digest, 32));
    digest_sha256(nullptr, 0, digest);
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", hex(digest, 32));
    // CRC-32C's check value, with its inversions.
    EXPECT_EQ(0xe3069283u,
              add_crc32c(0xffffffffu, reinterpret_cast<const std::uint8_t*>("123456789"), 9) ^ 0xffffffffu);
    // x · x = x^2 carry-less, and a carry that an integer product would make is none.
    EXPECT_EQ(4u, multiply_carryless(2, 2).low);
    EXPECT_EQ(5u, multiply_carryless(3, 3).low);  // (x + 1)^2 = x^2 + 1
    const carryless_product top = multiply_carryless(1ull << 63, 1ull << 63);
    EXPECT_EQ(0u, top.low);
    EXPECT_EQ(1ull << 62, top.high);
}

// A product's exact remainder, built from integers, against long double
// arithmetic where it has the bits to tell it (64-bit x87 significands do
// not: it is checked by the fused group itself on the machine).
TEST(group_rounds, built_values_are_the_values_they_name)
{
    double x;
    const std::uint64_t bits = make_double_bits(3, -1);
    std::memcpy(&x, &bits, 8);
    EXPECT_EQ(1.5, x);
    float f;
    const std::uint32_t fbits = make_float_bits(5, 2, true);
    std::memcpy(&f, &fbits, 4);
    EXPECT_EQ(-20.0f, f);
    const extended_bits one = make_extended_bits(1, 0);
    EXPECT_EQ(1ull << 63, one.significand);
    EXPECT_EQ(16383u, one.exponent);
}

TEST(group_rounds, every_group_here_finds_nothing_on_many_seeds)
{
    const group_table table = find_instruction_groups();
    const vector_facts facts = read_vector_facts();
    for (int g = 0; g < table.count; ++g) {
        const instruction_group& group = table.groups[g];
        if (!group.run_round || !meets_needs(facts, group.needs))
            continue;
        for (std::uint64_t seed = 0; seed < 20000; ++seed) {
            round_room room = {};
            room.seed = seed * 0x9e3779b97f4a7c15ull;
            round_fault fault = {};
            ASSERT_EQ(0, group.run_round(room, &fault))
                << group.name << " seed " << seed << ": " << fault.instruction << " of " << fault.operands[0];
        }
    }
}

// Each cipher the groups have encrypts a chain as the plain cipher does, and
// decrypts it back.
TEST(group_rounds, every_cipher_here_is_the_plain_one)
{
    const group_table table = find_instruction_groups();
    const vector_facts facts = read_vector_facts();
    enum { blocks = 32, bytes = blocks * aes_block_bytes };
    for (int g = 0; g < table.count; ++g) {
        const instruction_group& group = table.groups[g];
        if (!group.cipher || !meets_needs(facts, group.needs))
            continue;
        std::uint64_t state = 7;
        for (int chain = 0; chain < 100; ++chain) {
            std::uint8_t key[16], start[16], plain[bytes], keys[176], cipher[bytes], due[bytes], back[bytes];
            for (std::uint8_t* buffer : {key, start})
                for (int i = 0; i < 16; i += 8) {
                    const std::uint64_t word = next_operand(state);
                    std::memcpy(buffer + i, &word, 8);
                }
            for (int i = 0; i < bytes; i += 8) {
                const std::uint64_t word = next_operand(state);
                std::memcpy(plain + i, &word, 8);
            }
            expand_aes_key(key, keys);
            group.cipher->encrypt_chain(keys, start, plain, cipher, blocks);
            encrypt_aes_chain(keys, start, plain, due, blocks);
            ASSERT_EQ(hex(due, bytes), hex(cipher, bytes)) << group.name << " chain " << chain;
            group.cipher->decrypt_chain(keys, start, cipher, back, blocks);
            ASSERT_EQ(hex(plain, bytes), hex(back, bytes)) << group.name << " chain " << chain;
        }
    }
}

}  // namespace
