// The Armv8 crypto extension's AES: a chain of blocks encrypted with aese
// and aesmc, and decrypted with aesd and aesimc over the round keys aesimc
// turns round, for the crypto check to encrypt on one processor and decrypt
// on another.
#include "units/arm64/aes_arm64.h"

#include <arm_neon.h>

#include "common/plain_crypto.h"
#include "units/instruction_groups.h"

namespace {

void encrypt_chain(const std::uint8_t* round_keys, const std::uint8_t* start, const std::uint8_t* in, std::uint8_t* out,
                   int blocks)
{
    uint8x16_t keys[aes_round_keys];
    for (int i = 0; i < aes_round_keys; ++i)
        keys[i] = vld1q_u8(round_keys + 16 * i);
    uint8x16_t chained = vld1q_u8(start);
    for (int block = 0; block < blocks; ++block) {
        uint8x16_t state = veorq_u8(vld1q_u8(in + 16 * block), chained);
        for (int round = 0; round < aes_round_keys - 2; ++round)
            state = vaesmcq_u8(vaeseq_u8(state, keys[round]));
        chained = veorq_u8(vaeseq_u8(state, keys[aes_round_keys - 2]), keys[aes_round_keys - 1]);
        vst1q_u8(out + 16 * block, chained);
    }
}

void decrypt_chain(const std::uint8_t* round_keys, const std::uint8_t* start, const std::uint8_t* in, std::uint8_t* out,
                   int blocks)
{
    // The equivalent inverse cipher's keys: the last first, the middle ones
    // through InvMixColumns.
    uint8x16_t keys[aes_round_keys];
    keys[0] = vld1q_u8(round_keys + 16 * (aes_round_keys - 1));
    for (int i = 1; i < aes_round_keys - 1; ++i)
        keys[i] = vaesimcq_u8(vld1q_u8(round_keys + 16 * (aes_round_keys - 1 - i)));
    keys[aes_round_keys - 1] = vld1q_u8(round_keys);
    for (int block = 0; block < blocks; ++block) {
        uint8x16_t state = vld1q_u8(in + 16 * block);
        for (int round = 0; round < aes_round_keys - 2; ++round)
            state = vaesimcq_u8(vaesdq_u8(state, keys[round]));
        state = veorq_u8(vaesdq_u8(state, keys[aes_round_keys - 2]), keys[aes_round_keys - 1]);
        const uint8x16_t before = block == 0 ? vld1q_u8(start) : vld1q_u8(in + 16 * (block - 1));
        vst1q_u8(out + 16 * block, veorq_u8(state, before));
    }
}

}  // namespace

const block_cipher armv8_aes_cipher = {encrypt_chain, decrypt_chain};
