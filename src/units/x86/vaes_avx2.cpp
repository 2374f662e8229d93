// VAES on 256-bit registers: two blocks a register, each lane its own key's,
// encrypted by vaesenc and vaesenclast and the results decrypted back by
// vaesdec and vaesdeclast, read from where the encryption left them; the
// blocks that come back are the plain ones, and where one does not, the
// plain cipher says which way was wrong.
#include "units/x86/vaes_avx2.h"

#include <immintrin.h>

#include <cstring>

#include "common/plain_crypto.h"
#include "units/group_operands.h"

namespace {

// A key a lane: two keys, sixteen blocks encrypted and sixteen decrypted,
// two words each.
constexpr int keys = 2, blocks = int{round_values} / 4, registers = blocks / keys;

__m256i load_lanes(const std::uint64_t* words)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
}

void store_lanes(std::uint64_t* words, __m256i lanes)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), lanes);
}

// Round r's keys, lane k key k's, for encryption and for the equivalent
// inverse cipher (the last first, the middle ones through InvMixColumns).
// Each round's its own, four words at random and each round key theirs
// plus a multiple of a constant: the cipher's instructions take any keys,
// and the key expansion would cost many times their work.
struct lane_keys {
    alignas(32) std::uint64_t encrypt[aes_round_keys][4];
    alignas(32) std::uint64_t decrypt[aes_round_keys][4];
};

void make_lane_keys(std::uint64_t& state, lane_keys& lanes)
{
    std::uint64_t words[4];
    for (auto& word : words)
        word = next_operand(state);
    for (int r = 0; r < aes_round_keys; ++r)
        for (int w = 0; w < 4; ++w)
            lanes.encrypt[r][w] = words[w] + static_cast<std::uint64_t>(r) * 0x9e3779b97f4a7c15ull;
    for (int r = 0; r < aes_round_keys; ++r) {
        const std::uint64_t* inverse = lanes.encrypt[aes_round_keys - 1 - r];
        for (int k = 0; k < keys; ++k) {
            __m128i turned = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inverse + std::size_t{2} * k));
            if (r > 0 && r < aes_round_keys - 1)
                turned = _mm_aesimc_si128(turned);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.decrypt[r] + std::size_t{2} * k), turned);
        }
    }
}

__m256i load_key(const std::uint64_t* lanes)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

// Each block through the cipher twice: the instructions' work twice over
// for the operands made.
enum { passes = 2 };

void encrypt_blocks(const lane_keys& lanes, const std::uint64_t* plain, std::uint64_t* cipher)
{
    __m256i s[registers];
    for (int j = 0; j < registers; ++j)
        s[j] = load_lanes(plain + std::size_t{4} * j);
    for (int pass = 0; pass < passes; ++pass) {
        const __m256i first = load_key(lanes.encrypt[0]);
        for (auto& state : s)
            state = _mm256_xor_si256(state, first);
        for (int r = 1; r < aes_round_keys - 1; ++r) {
            const __m256i key = load_key(lanes.encrypt[r]);
            for (auto& state : s)
                state = _mm256_aesenc_epi128(state, key);
        }
        const __m256i last = load_key(lanes.encrypt[aes_round_keys - 1]);
        for (auto& state : s)
            state = _mm256_aesenclast_epi128(state, last);
    }
    for (int j = 0; j < registers; ++j)
        store_lanes(cipher + std::size_t{4} * j, s[j]);
}

void decrypt_blocks(const lane_keys& lanes, const std::uint64_t* cipher, std::uint64_t* back)
{
    __m256i s[registers];
    for (int j = 0; j < registers; ++j)
        s[j] = load_lanes(cipher + std::size_t{4} * j);
    for (int pass = 0; pass < passes; ++pass) {
        const __m256i first = load_key(lanes.decrypt[0]);
        for (auto& state : s)
            state = _mm256_xor_si256(state, first);
        for (int r = 1; r < aes_round_keys - 1; ++r) {
            const __m256i key = load_key(lanes.decrypt[r]);
            for (auto& state : s)
                state = _mm256_aesdec_epi128(state, key);
        }
        const __m256i last = load_key(lanes.decrypt[aes_round_keys - 1]);
        for (auto& state : s)
            state = _mm256_aesdeclast_epi128(state, last);
    }
    for (int j = 0; j < registers; ++j)
        store_lanes(back + std::size_t{4} * j, s[j]);
}

}  // namespace

long long run_vaes256_round(round_room& room, round_fault* fault)
{
    std::uint64_t state = room.seed;
    lane_keys lanes;
    make_lane_keys(state, lanes);
    // Block b in lane b % 2: key b % 2's.
    std::uint64_t plain[2 * blocks];
    for (auto& word : plain)
        word = next_operand(state);
    std::uint64_t* cipher = room.found;
    std::uint64_t* back = room.found + std::size_t{2} * blocks;
    encrypt_blocks(lanes, plain, cipher);
    forget_values(room.found);
    decrypt_blocks(lanes, cipher, back);
    forget_values(room.found);
    if (room.unchecked)
        return 0;
    __m256i differ = _mm256_setzero_si256();
    for (int j = 0; j < 2 * blocks; j += 4)
        differ = _mm256_or_si256(differ, _mm256_xor_si256(load_lanes(back + j), load_lanes(plain + j)));
    if (_mm256_testz_si256(differ, differ) != 0)
        return 0;
    std::uint64_t round_keys[keys][2 * aes_round_keys];
    for (int r = 0; r < aes_round_keys; ++r)
        for (int k = 0; k < keys; ++k)
            std::memcpy(round_keys[k] + std::size_t{2} * r, lanes.encrypt[r] + std::size_t{2} * k, aes_block_bytes);
    for (int b = 0; b < blocks; ++b) {
        std::uint64_t due[2] = {plain[std::size_t{2} * b], plain[std::size_t{2} * b + 1]};
        for (int pass = 0; pass < passes; ++pass)
            encrypt_aes_block(reinterpret_cast<const std::uint8_t*>(round_keys[b % keys]),
                              reinterpret_cast<const std::uint8_t*>(due), reinterpret_cast<std::uint8_t*>(due));
        for (int w = 0; w < 2; ++w) {
            // The encryption's result first; a right one that came back
            // wrong is the decryption's.
            const int at = 2 * b + w;
            const std::uint64_t encrypted = read_once(cipher[at]), decrypted = read_once(back[at]);
            if (encrypted != due[w])
                note_round_fault(fault, "vaesenc", plain[std::size_t{2} * b], 1, 0, encrypted, due[w]);
            else if (decrypted != plain[at])
                note_round_fault(fault, "vaesdec", cipher[std::size_t{2} * b], 1, 0, decrypted, plain[at]);
        }
    }
    return fault->wrong;
}
