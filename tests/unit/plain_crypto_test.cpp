// The plain algorithms against the standards' own examples, and every
// group of instructions this machine has run on many seeds finding nothing.
#include "common/plain_crypto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "units/group_operands.h"
#include "units/group_rounds.h"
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

// The crypto rounds' checks tie results to each other (a product to a
// second one, three CRC sums to a pattern's, a chain to the chain made
// once): with the plain algorithms as the instructions they find nothing,
// and a fault of each kind that the ties could hide is found, named against
// its plain value. Each case's `break_it` makes call `call` of the
// instruction (or every call, for -1) wrong its way.
struct broken_call {
    const char* what;
    int call;  // -1: every call
    std::uint64_t (*break_it)(std::uint64_t value, std::uint64_t operand);
};

std::uint64_t stick_bit_17(std::uint64_t value, std::uint64_t)
{
    return value | 1u << 17;
}
std::uint64_t flip_bit_0(std::uint64_t value, std::uint64_t)
{
    return value ^ 1;
}
// A partial product of a multiplier lost: operand bits 20 and 20 (or the
// data's bit 3 in a sum) add nothing.
std::uint64_t lose_bits_20(std::uint64_t value, std::uint64_t operand)
{
    return value ^ ((operand >> 20 & operand >> 52 & 1) << 40);
}

const broken_call broken_calls[] = {
    {"nothing", -2, nullptr},
    {"a stuck bit in every result", -1, stick_bit_17},
    {"one result's bit flipped", 3, flip_bit_0},
    {"the other of a pair's results flipped", 9, flip_bit_0},
    {"a partial product lost", -1, lose_bits_20},
};

bool breaks(const broken_call& broken, int call)
{
    return broken.break_it && (broken.call == -1 || broken.call == call);
}

TEST(group_rounds, a_carryless_products_fault_is_found_against_the_plain_product)
{
    for (const broken_call& broken : broken_calls) {
        int calls = 0;
        const auto multiply = [&](const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) {
            for (std::size_t i = 0; i < 2; ++i) {
                const carryless_product product = multiply_carryless(a[i], b[i]);
                out[2 * i] = product.low;
                out[2 * i + 1] = product.high;
                // The lost partial product's bits, a[20] and b[20], packed for
                // lose_bits_20 in one operand.
                if (breaks(broken, calls))
                    out[2 * i] = broken.break_it(out[2 * i], (a[i] >> 20 & 1) << 20 | (b[i] >> 20 & 1) << 52);
            }
            ++calls;
        };
        const auto differ = [](const std::uint64_t* product, const std::uint64_t* second, int count) {
            std::uint64_t wrong = 0;
            for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
                wrong |= (product[2 * i] ^ second[2 * i] << 8) |
                         (product[2 * i + 1] ^ (second[2 * i + 1] << 8 | second[2 * i] >> 56));
            return wrong;
        };
        int found = 0;
        for (std::uint64_t seed = 1; seed <= 200; ++seed) {
            round_room room = {};
            room.seed = seed * 0x9e3779b97f4a7c15ull;
            round_fault fault = {};
            calls = 0;
            if (run_carryless_round(room, &fault, "clmul", multiply, differ) == 0)
                continue;
            ++found;
            const carryless_product due = multiply_carryless(fault.operands[0], fault.operands[1]);
            ASSERT_TRUE(fault.due == due.low || fault.due == due.high) << broken.what;
            ASSERT_NE(fault.found, fault.due) << broken.what;
        }
        // A partial product lost shows where both its bits are set, in about
        // a quarter of the products.
        if (broken.break_it)
            EXPECT_GT(found, 20) << broken.what;
        else
            EXPECT_EQ(0, found) << broken.what;
    }
}

TEST(group_rounds, a_crc_sums_fault_is_found_against_the_plain_sum)
{
    for (const broken_call& broken : broken_calls) {
        int calls = 0;
        // One way for both: the buffer's words through the plain table, the
        // data's bit 20 of its first word lost for the partial product.
        const auto add = [&](std::uint32_t crc, const std::uint8_t* data, int bytes) {
            std::uint8_t copy[crc_buffer_bytes];
            std::memcpy(copy, data, static_cast<std::size_t>(bytes));
            if (broken.break_it == lose_bits_20)
                copy[2] = static_cast<std::uint8_t>(copy[2] & ~0x10);
            std::uint64_t sum = add_crc32c(crc, copy, static_cast<std::size_t>(bytes));
            if (breaks(broken, calls++) && broken.break_it != lose_bits_20)
                sum = broken.break_it(sum, 0);
            return static_cast<std::uint32_t>(sum);
        };
        int found = 0;
        for (std::uint64_t seed = 1; seed <= 200; ++seed) {
            round_room room = {};
            room.seed = seed * 0x9e3779b97f4a7c15ull;
            round_fault fault = {};
            calls = 0;
            if (run_crc32_round(room, &fault, add, add) == 0)
                continue;
            ++found;
            ASSERT_NE(fault.found, fault.due) << broken.what;
        }
        if (broken.break_it)
            EXPECT_GT(found, 20) << broken.what;
        else
            EXPECT_EQ(0, found) << broken.what;
    }
}

TEST(group_rounds, a_sha256_chains_fault_is_found_against_the_plain_compression)
{
    for (const broken_call& broken : broken_calls) {
        if (broken.break_it == lose_bits_20)
            continue;
        int calls = 0;
        const auto compress = [&](std::uint32_t* state, const std::uint8_t* data, int blocks) {
            for (int b = 0; b < blocks; ++b)
                compress_sha256(state, data + std::size_t{64} * b);
            if (breaks(broken, calls++))
                state[5] = static_cast<std::uint32_t>(broken.break_it(state[5], 0));
        };
        int found = 0;
        for (std::uint64_t seed = 1; seed <= 50; ++seed) {
            round_room room = {};
            room.seed = seed * 0x9e3779b97f4a7c15ull;
            round_fault fault = {};
            calls = 0;
            if (run_sha256_round(room, &fault, "sha", compress) == 0)
                continue;
            ++found;
            ASSERT_NE(fault.found, fault.due) << broken.what;
        }
        if (broken.break_it)
            EXPECT_GT(found, 0) << broken.what;
        else
            EXPECT_EQ(0, found) << broken.what;
    }
}

// A bit of every result flipped by another thread, again and again, while a
// crypto group's rounds run: each group's own check (the family's compare
// among them) names a round whose results changed between their making and
// their check. One processor serves: a round preempted between the two
// finds the flips made meanwhile.
TEST(group_rounds, every_crypto_group_here_names_its_results_flipped)
{
    const group_table table = find_instruction_groups();
    const vector_facts facts = read_vector_facts();
    for (int g = 0; g < table.count; ++g) {
        const instruction_group& group = table.groups[g];
        if (group.check != group_crypto || !group.run_round || !meets_needs(facts, group.needs))
            continue;
        round_room room = {};
        std::atomic<bool> done{false};
        std::thread flipper([&] {
            while (!done.load(std::memory_order_relaxed))
                for (std::uint64_t& word : room.found)
                    __atomic_fetch_xor(&word, std::uint64_t{1} << 17, __ATOMIC_RELAXED);
        });
        long long wrong = 0;
        round_fault fault = {};
        // Bounded by time, not rounds: where the flipper is seldom scheduled
        // inside a round (under wine, on a busy processor) it takes longer.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (std::uint64_t seed = 1; wrong == 0 && std::chrono::steady_clock::now() < until; ++seed) {
            room.seed = seed * 0x9e3779b97f4a7c15ull;
            fault = {};
            wrong = group.run_round(room, &fault);
        }
        done = true;
        flipper.join();
        EXPECT_GT(wrong, 0) << group.name;
        EXPECT_NE(fault.found, fault.due) << group.name;
    }
}

}  // namespace
