// Plain versions of what the crypto instructions compute, written from the
// algorithms' own definitions with nothing but the base integer
// instructions: AES-128, SHA-256's compression, CRC-32C and the carry-less
// product. Slow, and only ever the due value beside an instruction's.
#pragma once

#include <cstddef>
#include <cstdint>

enum { aes_block_bytes = 16, aes_round_keys = 11 };

// AES-128's round keys from its key, as FIPS 197 expands them: 11 keys of
// 16 bytes, the first the key itself.
void expand_aes_key(const std::uint8_t* key, std::uint8_t* round_keys);

// One block encrypted with the round keys.
void encrypt_aes_block(const std::uint8_t* round_keys, const std::uint8_t* in, std::uint8_t* out);

// `blocks` blocks encrypted in a chain (CBC): each block exclusive-ored with
// the one encrypted before it (the first with `start`) and encrypted.
void encrypt_aes_chain(const std::uint8_t* round_keys, const std::uint8_t* start, const std::uint8_t* in,
                       std::uint8_t* out, int blocks);

// SHA-256's round constants, as the standard gives them.
extern const std::uint32_t sha256_constants[64];

// SHA-256's state from its start and after 64-byte blocks; a whole digest.
void start_sha256(std::uint32_t* state);
void compress_sha256(std::uint32_t* state, const std::uint8_t* block);
void digest_sha256(const std::uint8_t* data, std::size_t bytes, std::uint8_t* digest);

// CRC-32C (the Castagnoli polynomial, reflected, as the CRC32 instruction
// computes it) of `bytes` bytes after `crc`, with no inversion before or
// after: the instruction's own sum.
std::uint32_t add_crc32c(std::uint32_t crc, const std::uint8_t* data, std::size_t bytes);

// The 128-bit carry-less product of two 64-bit words.
struct carryless_product {
    std::uint64_t low, high;
};
carryless_product multiply_carryless(std::uint64_t a, std::uint64_t b);
