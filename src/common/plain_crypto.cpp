/*
 * Computes AES encryption with a 16-byte key, SHA-256, CRC-32C and 64-bit carry-less products in
 * plain integer C++. The S-box and the CRC table are worked out at compile time from their
 * definitions, so no table has to be typed in for them. For AES, expand_aes_key must fill the
 * round keys before a block or chain is encrypted, and both of those run through encrypt_state.
 * For SHA-256, start_sha256 sets the state that compress_sha256 then updates block by block, and
 * digest_sha256 does the whole of it, padding included. No state is kept between calls; it lives
 * in the caller's buffers.
 */
#include "common/plain_crypto.h"

#include <array>
#include <cstring>

namespace {

// Multiplication in AES's field, GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t multiply_field(std::uint8_t a, std::uint8_t b)
{
    // Shift and add, with XOR as the addition. Reducing x at each doubling keeps it within 8 bits:
    // 0x80 doubled is 0x100, and XOR with 0x11b leaves 0x1b.
    unsigned product = 0;
    for (unsigned x = a, y = b; y != 0; y >>= 1) {
        if ((y & 1) != 0)
            product ^= x;
        x = (x << 1) ^ ((x & 0x80) != 0 ? 0x11b : 0);
    }
    return static_cast<std::uint8_t>(product);
}

constexpr std::uint8_t rotate_byte(unsigned b, int k)
{
    // Expects b below 256. The mask drops what the left shift pushes out: 0x81 by 1 gives 0x103,
    // then 0x03.
    return static_cast<std::uint8_t>((b << k | b >> (8 - k)) & 0xff);
}

// The S-box from its definition: each byte's inverse in the field (0 for
// 0), found by the powers of 3, which generate every other byte, then the
// affine map.
constexpr std::array<std::uint8_t, 256> make_sbox()
{
    std::array<std::uint8_t, 256> power = {}, logarithm = {};
    unsigned p = 1;
    for (unsigned i = 0; i < 255; ++i) {
        power[i] = static_cast<std::uint8_t>(p);
        logarithm[p] = static_cast<std::uint8_t>(i);
        p = multiply_field(static_cast<std::uint8_t>(p), 3);
    }
    std::array<std::uint8_t, 256> box = {};
    for (unsigned b = 0; b < 256; ++b) {
        // The powers of 3 repeat after 255, so the inverse of 3^n is 3^(255 - n). The remainder
        // matters for b = 1, whose logarithm is 0: power[255] is never filled in, while power[0]
        // is 1.
        const unsigned inverse = b == 0 ? 0 : power[(255 - logarithm[b]) % 255];
        // For b = 0 only the constant is left, 0x63; for b = 1 the rotations give 0x1f, and 0x1f ^
        // 0x63 = 0x7c.
        box[b] = static_cast<std::uint8_t>(inverse ^ rotate_byte(inverse, 1) ^ rotate_byte(inverse, 2) ^
                                           rotate_byte(inverse, 3) ^ rotate_byte(inverse, 4) ^ 0x63);
    }
    return box;
}

constexpr std::array<std::uint8_t, 256> sbox = make_sbox();

void encrypt_state(const std::uint8_t* round_keys, std::uint8_t* state)
{
    for (int i = 0; i < 16; ++i)
        state[i] ^= round_keys[i];
    // The first round key went in above, so aes_round_keys - 1 rounds follow.
    for (int round = 1; round < aes_round_keys; ++round) {
        // A separate array is needed, as moving the rows in place would overwrite bytes still to
        // be read: shifted[13] comes from state[1].
        std::uint8_t shifted[16];
        // Byte r of column c is row r; row r moves r columns left.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                shifted[r + 4 * c] = sbox[state[r + 4 * ((c + r) % 4)]];
        // The last round leaves out the column mixing, as AES defines it; mixing there would give
        // another cipher text.
        for (int c = 0; c < 4 && round < aes_round_keys - 1; ++c) {
            const std::uint8_t* a = shifted + std::size_t{4} * c;
            // Each mixed byte needs all four old ones, so the column is written back only once it
            // is complete.
            const std::uint8_t mixed[4] = {
                static_cast<std::uint8_t>(multiply_field(a[0], 2) ^ multiply_field(a[1], 3) ^ a[2] ^ a[3]),
                static_cast<std::uint8_t>(a[0] ^ multiply_field(a[1], 2) ^ multiply_field(a[2], 3) ^ a[3]),
                static_cast<std::uint8_t>(a[0] ^ a[1] ^ multiply_field(a[2], 2) ^ multiply_field(a[3], 3)),
                static_cast<std::uint8_t>(multiply_field(a[0], 3) ^ a[1] ^ a[2] ^ multiply_field(a[3], 2))};
            std::memcpy(shifted + std::size_t{4} * c, mixed, 4);
        }
        for (int i = 0; i < 16; ++i)
            state[i] = shifted[i] ^ round_keys[16 * round + i];
    }
}

constexpr std::uint32_t rotate_right(std::uint32_t x, int k)
{
    // k must lie between 1 and 31: at 0 the left shift would be by 32, which is undefined.
    return x >> k | x << (32 - k);
}

// The table of CRC-32C's reflected polynomial, one entry a byte.
constexpr std::array<std::uint32_t, 256> make_crc_table()
{
    std::array<std::uint32_t, 256> table = {};
    for (std::uint32_t b = 0; b < 256; ++b) {
        // Reflected means the lowest bit leaves first. For b = 0x80, seven shifts bring it down to
        // 1 and the eighth leaves the polynomial itself, 0x82f63b78.
        std::uint32_t crc = b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0x82f63b78u : 0);
        table[b] = crc;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> crc_table = make_crc_table();

}  // namespace

// SHA-256's constants, as FIPS 180-4 gives them.
const std::uint32_t sha256_constants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void expand_aes_key(const std::uint8_t* key, std::uint8_t* round_keys)
{
    std::memcpy(round_keys, key, 16);
    std::uint8_t constant = 1;
    for (int word = 4; word < 4 * aes_round_keys; ++word) {
        std::uint8_t t[4];
        std::memcpy(t, round_keys + std::size_t{4} * (word - 1), 4);
        // Every fourth word starts a new round key and is rotated, substituted and given the round
        // constant. t[0] is saved first because t[3] needs it after it is overwritten.
        if (word % 4 == 0) {
            const std::uint8_t first = t[0];
            t[0] = static_cast<std::uint8_t>(sbox[t[1]] ^ constant);
            t[1] = sbox[t[2]];
            t[2] = sbox[t[3]];
            t[3] = sbox[first];
            // Doubling in the field keeps the constant in a byte: after 0x80 comes 0x1b.
            constant = multiply_field(constant, 2);
        }
        for (int i = 0; i < 4; ++i)
            round_keys[4 * word + i] = static_cast<std::uint8_t>(round_keys[4 * (word - 4) + i] ^ t[i]);
    }
}

void encrypt_aes_block(const std::uint8_t* round_keys, const std::uint8_t* in, std::uint8_t* out)
{
    // Working on a copy lets in and out be the same buffer.
    std::uint8_t state[16];
    std::memcpy(state, in, 16);
    encrypt_state(round_keys, state);
    std::memcpy(out, state, 16);
}

void encrypt_aes_chain(const std::uint8_t* round_keys, const std::uint8_t* start, const std::uint8_t* in,
                       std::uint8_t* out, int blocks)
{
    // CBC chaining: each block is XORed with the cipher text before it, the first with start.
    // Passing the last output block as the next call's start continues the chain. Only whole
    // blocks are taken, with no padding, and in may equal out.
    const std::uint8_t* before = start;
    for (int block = 0; block < blocks; ++block) {
        std::uint8_t state[16];
        for (int i = 0; i < 16; ++i)
            state[i] = in[16 * block + i] ^ before[i];
        encrypt_state(round_keys, state);
        std::memcpy(out + std::size_t{16} * block, state, 16);
        before = out + std::size_t{16} * block;
    }
}

void start_sha256(std::uint32_t* state)
{
    const std::uint32_t first[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(state, first, sizeof first);
}

void compress_sha256(std::uint32_t* state, const std::uint8_t* block)
{
    std::uint32_t w[64];
    // The words are big-endian whatever the processor. The cast comes before the shift because a
    // byte of 0x80 or more, promoted to int, would not fit when shifted by 24.
    for (int t = 0; t < 16; ++t)
        w[t] = static_cast<std::uint32_t>(block[std::size_t{4} * t]) << 24 |
               static_cast<std::uint32_t>(block[4 * t + 1]) << 16 | static_cast<std::uint32_t>(block[4 * t + 2]) << 8 |
               block[4 * t + 3];
    for (int t = 16; t < 64; ++t) {
        const std::uint32_t s0 = rotate_right(w[t - 15], 7) ^ rotate_right(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = rotate_right(w[t - 2], 17) ^ rotate_right(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t v[8];
    std::memcpy(v, state, sizeof v);
    for (int t = 0; t < 64; ++t) {
        const std::uint32_t s1 = rotate_right(v[4], 6) ^ rotate_right(v[4], 11) ^ rotate_right(v[4], 25);
        const std::uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
        const std::uint32_t t1 = v[7] + s1 + choose + sha256_constants[t] + w[t];
        const std::uint32_t s0 = rotate_right(v[0], 2) ^ rotate_right(v[0], 13) ^ rotate_right(v[0], 22);
        const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
        // The eight working variables move down one place, so v[4] now holds the old v[3], to
        // which t1 is added. The sums above must be taken before this move.
        std::memmove(v + 1, v, 7 * sizeof v[0]);
        v[4] += t1;
        v[0] = t1 + s0 + majority;
    }
    // Adding the state from before the rounds chains the blocks, so they must be compressed in
    // order.
    for (int i = 0; i < 8; ++i)
        state[i] += v[i];
}

void digest_sha256(const std::uint8_t* data, std::size_t bytes, std::uint8_t* digest)
{
    std::uint32_t state[8];
    start_sha256(state);
    std::size_t done = 0;
    for (; done + 64 <= bytes; done += 64)
        compress_sha256(state, data + done);
    // The rest, the 1 bit, zeros, and the length in bits, big-endian.
    std::uint8_t last[128] = {};
    const std::size_t rest = bytes - done;
    // An empty input may come with a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (rest > 0)
        std::memcpy(last, data + done, rest);
    last[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes need 9 places: a rest of 55 just fits one block, while
    // 56 takes a second.
    const std::size_t end = rest + 9 <= 64 ? 64 : 128;
    const unsigned long long bits = static_cast<unsigned long long>(bytes) * 8;
    for (int i = 0; i < 8; ++i)
        last[end - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    for (std::size_t at = 0; at < end; at += 64)
        compress_sha256(state, last + at);
    // High byte first: digest byte 5 is state[1] >> 16.
    for (int i = 0; i < 32; ++i)
        digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
}

std::uint32_t add_crc32c(std::uint32_t crc, const std::uint8_t* data, std::size_t bytes)
{
    // The running value is neither inverted on entry nor on return, so data may be fed in pieces.
    // A caller wanting the usual CRC-32C starts from all ones and inverts the end result.
    for (std::size_t i = 0; i < bytes; ++i)
        crc = crc_table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

carryless_product multiply_carryless(std::uint64_t a, std::uint64_t b)
{
    carryless_product product = {0, 0};
    for (int bit = 0; bit < 64; ++bit) {
        if ((b >> bit & 1) == 0)
            continue;
        product.low ^= a << bit;
        // These are the bits of a that the left shift pushed out of low. Bit 0 pushes out none and
        // would need a shift by 64, which is undefined. With a = b = 3, low is 3 ^ 6 = 5 and high
        // 0.
        if (bit > 0)
            product.high ^= a >> (64 - bit);
    }
    return product;
}
