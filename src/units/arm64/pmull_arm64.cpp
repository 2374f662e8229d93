// PMULL's carry-less products of 64-bit words (pmull and pmull2), against
// the product made of shifts and exclusive-ors.
#include "units/arm64/pmull_arm64.h"

#include <arm_neon.h>

#include "units/group_rounds.h"

long long run_pmull_round(round_room& room, round_fault* fault)
{
    return run_carryless_round(
        room, fault, "pmull", [](const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) {
            const poly64x2_t x = vreinterpretq_p64_u64(vld1q_u64(a));
            const poly64x2_t y = vreinterpretq_p64_u64(vld1q_u64(b));
            vst1q_u64(out, vreinterpretq_u64_p128(vmull_p64(vgetq_lane_p64(x, 0), vgetq_lane_p64(y, 0))));
            vst1q_u64(out + 2, vreinterpretq_u64_p128(vmull_high_p64(x, y)));
        });
}
