// PCLMULQDQ's carry-less products of 64-bit words, low by low and high by
// high, against the product made of shifts and exclusive-ors.
#include "units/x86/clmul_pclmul.h"

#include <immintrin.h>

#include "units/group_rounds.h"

long long run_pclmul_round(round_room& room, round_fault* fault)
{
    return run_carryless_round(
        room, fault, "pclmulqdq", [](const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_clmulepi64_si128(x, y, 0x00));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_clmulepi64_si128(x, y, 0x11));
        });
}
