// The SHA extensions' SHA-256: sha256rnds2 two rounds at a time, the
// message schedule by sha256msg1 and sha256msg2, over the round's blocks,
// against the compression written out from the standard.
#include "units/x86/sha256_shani.h"

#include <cstring>
#include <immintrin.h>

#include "common/plain_crypto.h"
#include "units/group_rounds.h"

namespace {

// The state (a..h) after `blocks` 64-byte blocks.
void compress_blocks(std::uint32_t* state, const std::uint8_t* data, int blocks)
{
    const __m128i byte_order = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The instructions keep a, b, e, f in one register and c, d, g, h in
    // the other.
    __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i efgh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i badc = _mm_shuffle_epi32(abcd, 0xb1);
    efgh = _mm_shuffle_epi32(efgh, 0x1b);
    __m128i abef = _mm_alignr_epi8(badc, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, badc, 0xf0);
    const std::uint32_t* k = sha256_constants;
    for (int block = 0; block < blocks; ++block) {
        const __m128i abef_before = abef, cdgh_before = cdgh;
        __m128i w[16];
        for (int g = 0; g < 16; ++g) {
            if (g < 4)
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                            data + std::size_t{64} * block + std::size_t{16} * g)),
                                        byte_order);
            else
                w[g] = _mm_sha256msg2_epu32(
                    _mm_add_epi32(_mm_sha256msg1_epu32(w[g - 4], w[g - 3]), _mm_alignr_epi8(w[g - 1], w[g - 2], 4)),
                    w[g - 1]);
            __m128i words =
                _mm_add_epi32(w[g], _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + std::size_t{4} * g)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
            words = _mm_shuffle_epi32(words, 0x0e);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
        }
        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace

long long run_shani_round(round_room& room, round_fault* fault)
{
    return run_sha256_round(room, fault, "sha256rnds2", compress_blocks);
}
