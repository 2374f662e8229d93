// F16C's conversions: every half-precision value but the NaNs widened to a
// float by vcvtph2ps, over the rounds, and narrowed back by vcvtps2ph, each
// against the float built from the half's own fields.
#include <immintrin.h>

#include "units/group_rounds.h"

namespace {

// A half's value as a float's bits: its exponent rebased, a subnormal
// normalised; infinities stay infinite.
std::uint32_t widen_half(std::uint16_t half)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(half >> 15) << 31;
    const unsigned exponent = half >> 10 & 0x1f;
    std::uint32_t fraction = half & 0x3ffu;
    if (exponent == 0x1f)
        return sign | 0x7f800000u | fraction << 13;
    if (exponent != 0)
        return sign | (exponent - 15 + 127) << 23 | fraction << 13;
    if (fraction == 0)
        return sign;
    int shift = 0;
    while ((fraction & 0x400u) == 0) {
        fraction <<= 1;
        ++shift;
    }
    return sign | static_cast<std::uint32_t>(1 - 15 + 127 - shift) << 23 | (fraction & 0x3ffu) << 13;
}

}  // namespace

long long run_half_round(round_room& room, round_fault* fault)
{
    // Eight halves a round, from the seed's place in all 65536.
    enum { halves = round_values / 2 };
    std::uint16_t in[halves];
    for (int i = 0; i < halves; ++i) {
        auto half = static_cast<std::uint16_t>(room.seed * halves + static_cast<std::uint64_t>(i));
        if ((half & 0x7c00) == 0x7c00 && (half & 0x3ff) != 0)
            half = static_cast<std::uint16_t>(half & 0xfc00);  // a NaN's payload is not kept alike: infinity
        in[i] = half;
    }
    std::uint64_t* found = room.found;
    for (int i = 0; i < halves; i += 8) {
        const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m256 widened = _mm256_cvtph_ps(packed);
        alignas(32) std::uint32_t floats[8];
        _mm256_store_ps(reinterpret_cast<float*>(floats), widened);
        alignas(16) std::uint16_t back[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(back), _mm256_cvtps_ph(widened, _MM_FROUND_TO_NEAREST_INT));
        for (int j = 0; j < 8; ++j) {
            found[2 * (i + j)] = floats[j];
            found[2 * (i + j) + 1] = back[j];
        }
    }
    forget_values(found);
    for (int i = 0; i < halves; ++i) {
        if (found[2 * i] != widen_half(in[i]))
            note_round_fault(fault, "vcvtph2ps", in[i], 1, 0, found[2 * i], widen_half(in[i]));
        if (found[2 * i + 1] != in[i])
            note_round_fault(fault, "vcvtps2ph", widen_half(in[i]), 1, 0, found[2 * i + 1], in[i]);
    }
    return fault->wrong;
}
