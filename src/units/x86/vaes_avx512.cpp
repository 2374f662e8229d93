// VAES on the AVX-512 unit: four blocks a register, each its own key's
// (the round keys broadcast a lane each), encrypted by vaesenc and
// vaesenclast, against the plain cipher.
#include "units/x86/vaes_avx512.h"

#include <immintrin.h>

#include <cstring>

#include "common/plain_crypto.h"
#include "units/group_operands.h"

long long run_vaes_round(round_room& room, round_fault* fault)
{
    // Four keys, four blocks each: sixteen blocks, two words each.
    constexpr int keys = 4, blocks = int{round_values} / 2;
    std::uint64_t state = room.seed;
    std::uint8_t round_keys[keys][aes_round_keys * aes_block_bytes];
    alignas(64) std::uint8_t plain[blocks][aes_block_bytes];
    for (auto& key_schedule : round_keys) {
        std::uint8_t key[aes_block_bytes];
        for (int i = 0; i < aes_block_bytes; i += 8) {
            const std::uint64_t word = next_operand(state);
            std::memcpy(key + i, &word, 8);
        }
        expand_aes_key(key, key_schedule);
    }
    for (auto& block : plain)
        for (int i = 0; i < aes_block_bytes; i += 8) {
            const std::uint64_t word = next_operand(state);
            std::memcpy(block + i, &word, 8);
        }
    // Round r's keys, one a lane: lane k is key k's.
    __m512i schedule[aes_round_keys];
    for (int r = 0; r < aes_round_keys; ++r) {
        alignas(64) std::uint8_t lanes[keys * int{aes_block_bytes}];
        for (int k = 0; k < keys; ++k)
            std::memcpy(lanes + static_cast<std::size_t>(k) * aes_block_bytes,
                        round_keys[k] + static_cast<std::size_t>(r) * aes_block_bytes, aes_block_bytes);
        schedule[r] = _mm512_load_si512(lanes);
    }
    for (int b = 0; b < blocks; b += keys) {
        __m512i s = _mm512_xor_si512(_mm512_load_si512(plain[b]), schedule[0]);
        for (int r = 1; r < aes_round_keys - 1; ++r)
            s = _mm512_aesenc_epi128(s, schedule[r]);
        s = _mm512_aesenclast_epi128(s, schedule[aes_round_keys - 1]);
        _mm512_storeu_si512(room.found + std::size_t{2} * b, s);
    }
    forget_values(room.found);
    if (room.unchecked)
        return 0;
    for (int b = 0; b < blocks; ++b) {
        std::uint64_t due[2];
        encrypt_aes_block(round_keys[b % keys], plain[b], reinterpret_cast<std::uint8_t*>(due));
        for (int w = 0; w < 2; ++w)
            if (room.found[2 * b + w] != due[w]) {
                std::uint64_t first;
                std::memcpy(&first, plain[b], 8);
                note_round_fault(fault, "vaesenc", first, 1, 0, room.found[2 * b + w], due[w]);
            }
    }
    return fault->wrong;
}
