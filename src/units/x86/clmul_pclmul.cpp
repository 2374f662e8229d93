// PCLMULQDQ's carry-less products of 64-bit words, low by low and high by
// high, each checked by a second product of its operands swapped and
// shifted (units/group_rounds.h).
#include "units/x86/clmul_pclmul.h"

#include <immintrin.h>

#include "units/group_rounds.h"

long long run_pclmul_round(round_room& room, round_fault* fault)
{
    return run_carryless_round(
        room, fault, "pclmulqdq",
        [](const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_clmulepi64_si128(x, y, 0x00));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_clmulepi64_si128(x, y, 0x11));
        },
        [](const std::uint64_t* product, const std::uint64_t* second, int count) {
            __m128i differ = _mm_setzero_si128();
            for (int i = 0; i < 2 * count; i += 2) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(product + i));
                const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i));
                differ = _mm_or_si128(differ, _mm_xor_si128(p, _mm_slli_si128(q, 1)));
            }
            return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xffff;
        });
}
