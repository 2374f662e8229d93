// F16C's conversions: every half-precision value but the NaNs widened to a
// float by vcvtph2ps, over the rounds, and narrowed back by vcvtps2ph, each
// against the float built from the half's own fields (units/group_rounds.h).
#include "units/x86/half_f16c.h"

#include <immintrin.h>

#include "units/group_rounds.h"

long long run_f16c_round(round_room& room, round_fault* fault)
{
    return run_half_round(
        room, fault, "vcvtph2ps", "vcvtps2ph", [](const std::uint16_t* in, std::uint32_t* floats, std::uint16_t* back) {
            const __m256 widened = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
            _mm256_storeu_ps(reinterpret_cast<float*>(floats), widened);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(back), _mm256_cvtps_ph(widened, _MM_FROUND_TO_NEAREST_INT));
        });
}
