// AES-NI: a chain of blocks encrypted with aesenc and aesenclast, and
// decrypted with aesdec and aesdeclast over the round keys that aesimc
// turns round, for the crypto check to encrypt on one processor and decrypt
// on another.
#include "units/x86/aes_aesni.h"

#include <immintrin.h>

#include "common/plain_crypto.h"
#include "units/instruction_groups.h"

namespace {

__m128i load_block(const std::uint8_t* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

void encrypt_chain(const std::uint8_t* round_keys, const std::uint8_t* start, const std::uint8_t* in, std::uint8_t* out,
                   int blocks)
{
    __m128i keys[aes_round_keys];
    for (int i = 0; i < aes_round_keys; ++i)
        keys[i] = load_block(round_keys + std::size_t{16} * i);
    __m128i chained = load_block(start);
    for (int block = 0; block < blocks; ++block) {
        __m128i state = _mm_xor_si128(_mm_xor_si128(load_block(in + std::size_t{16} * block), chained), keys[0]);
        for (int round = 1; round < aes_round_keys - 1; ++round)
            state = _mm_aesenc_si128(state, keys[round]);
        chained = _mm_aesenclast_si128(state, keys[aes_round_keys - 1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t{16} * block), chained);
    }
}

void decrypt_chain(const std::uint8_t* round_keys, const std::uint8_t* start, const std::uint8_t* in, std::uint8_t* out,
                   int blocks)
{
    // The equivalent inverse cipher's keys: the last first, the middle ones
    // through InvMixColumns.
    __m128i keys[aes_round_keys];
    keys[0] = load_block(round_keys + std::size_t{16} * (aes_round_keys - 1));
    for (int i = 1; i < aes_round_keys - 1; ++i)
        keys[i] = _mm_aesimc_si128(load_block(round_keys + std::size_t{16} * (aes_round_keys - 1 - i)));
    keys[aes_round_keys - 1] = load_block(round_keys);
    for (int block = 0; block < blocks; ++block) {
        const __m128i cipher = load_block(in + std::size_t{16} * block);
        __m128i state = _mm_xor_si128(cipher, keys[0]);
        for (int round = 1; round < aes_round_keys - 1; ++round)
            state = _mm_aesdec_si128(state, keys[round]);
        state = _mm_aesdeclast_si128(state, keys[aes_round_keys - 1]);
        const __m128i before = block == 0 ? load_block(start) : load_block(in + std::size_t{16} * (block - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + std::size_t{16} * block), _mm_xor_si128(state, before));
    }
}

}  // namespace

const block_cipher aesni_cipher = {encrypt_chain, decrypt_chain};
