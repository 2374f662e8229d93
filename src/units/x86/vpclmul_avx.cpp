// VPCLMULQDQ on 256-bit registers: two carry-less products of 64-bit words
// at once, one a lane (each lane's low words), each checked by a second
// product of its operands swapped and shifted (units/group_rounds.h).
#include "units/x86/vpclmul_avx.h"

#include <immintrin.h>

#include "units/group_rounds.h"

long long run_vpclmul_round(round_room& room, round_fault* fault)
{
    return run_carryless_round(
        room, fault, "vpclmulqdq",
        [](const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) {
            // Lane 0 holds a[0] low, lane 1 a[1]: the products a[0]·b[0] and
            // a[1]·b[1], in order.
            const __m256i x = _mm256_set_epi64x(static_cast<long long>(a[0]), static_cast<long long>(a[1]),
                                                static_cast<long long>(a[1]), static_cast<long long>(a[0]));
            const __m256i y = _mm256_set_epi64x(static_cast<long long>(b[0]), static_cast<long long>(b[1]),
                                                static_cast<long long>(b[1]), static_cast<long long>(b[0]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_clmulepi64_epi128(x, y, 0x00));
        },
        [](const std::uint64_t* product, const std::uint64_t* second, int count) {
            // A lane a product: the byte shift is the lanes' own.
            __m256i differ = _mm256_setzero_si256();
            for (int i = 0; i < 2 * count; i += 4) {
                const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(product + i));
                const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + i));
                differ = _mm256_or_si256(differ, _mm256_xor_si256(p, _mm256_bslli_epi128(q, 1)));
            }
            return _mm256_testz_si256(differ, differ) == 0;
        });
}
