// PMULL's carry-less products of 64-bit words (pmull and pmull2), each
// checked by a second product of its operands swapped and shifted
// (units/group_rounds.h).
#include "units/arm64/pmull_arm64.h"

#include <arm_neon.h>

#include "units/group_rounds.h"

long long run_pmull_round(round_room& room, round_fault* fault)
{
    return run_carryless_round(
        room, fault, "pmull",
        [](const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) {
            const poly64x2_t x = vreinterpretq_p64_u64(vld1q_u64(a));
            const poly64x2_t y = vreinterpretq_p64_u64(vld1q_u64(b));
            vst1q_u64(out, vreinterpretq_u64_p128(vmull_p64(vgetq_lane_p64(x, 0), vgetq_lane_p64(y, 0))));
            vst1q_u64(out + 2, vreinterpretq_u64_p128(vmull_high_p64(x, y)));
        },
        [](const std::uint64_t* product, const std::uint64_t* second, int count) {
            // The second's bytes moved up by one, a zero byte below.
            const uint8x16_t zero = vdupq_n_u8(0);
            uint8x16_t differ = zero;
            for (int i = 0; i < 2 * count; i += 2) {
                const uint8x16_t p = vreinterpretq_u8_u64(vld1q_u64(product + i));
                const uint8x16_t q = vreinterpretq_u8_u64(vld1q_u64(second + i));
                differ = vorrq_u8(differ, veorq_u8(p, vextq_u8(zero, q, 15)));
            }
            return vmaxvq_u8(differ) != 0;
        });
}
