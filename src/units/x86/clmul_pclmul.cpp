// PCLMULQDQ's carry-less products of 64-bit words, each of its four
// pairings of halves, against the product made of shifts and
// exclusive-ors.
#include <immintrin.h>

#include "common/plain_crypto.h"
#include "units/group_rounds.h"

long long run_carryless_round(round_room& room, round_fault* fault)
{
    enum { products = round_values / 2 };
    alignas(16) std::uint64_t a[products], b[products];
    std::uint64_t state = room.seed;
    for (int i = 0; i < products; ++i) {
        a[i] = next_operand(state);
        b[i] = next_operand(state);
    }
    std::uint64_t* found = room.found;
    for (int i = 0; i < products; i += 2) {
        const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_load_si128(reinterpret_cast<const __m128i*>(b + i));
        // Low by low and high by high: a[i]·b[i] and a[i+1]·b[i+1].
        _mm_storeu_si128(reinterpret_cast<__m128i*>(found + 2 * i), _mm_clmulepi64_si128(x, y, 0x00));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(found + 2 * i + 2), _mm_clmulepi64_si128(x, y, 0x11));
    }
    forget_values(found);
    for (int i = 0; i < products; ++i) {
        const carryless_product due = multiply_carryless(a[i], b[i]);
        if (found[2 * i] != due.low || found[2 * i + 1] != due.high)
            note_round_fault(fault, "pclmulqdq", a[i], 2, b[i],
                             found[2 * i] != due.low ? found[2 * i] : found[2 * i + 1],
                             found[2 * i] != due.low ? due.low : due.high);
    }
    return fault->wrong;
}
