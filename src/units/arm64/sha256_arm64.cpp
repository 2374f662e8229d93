// The Armv8 crypto extension's SHA-256: sha256h and sha256h2 four rounds at
// a time, the message schedule by sha256su0 and sha256su1, over the
// round's blocks, against the compression written out from the standard.
#include "units/arm64/sha256_arm64.h"

#include <arm_neon.h>

#include "units/group_rounds.h"

namespace {

void compress_blocks(std::uint32_t* state, const std::uint8_t* data, int blocks)
{
    uint32x4_t abcd = vld1q_u32(state), efgh = vld1q_u32(state + 4);
    for (int block = 0; block < blocks; ++block) {
        const uint32x4_t abcd_before = abcd, efgh_before = efgh;
        uint32x4_t w[16];
        for (int g = 0; g < 16; ++g) {
            if (g < 4)
                w[g] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(data + 64 * block + 16 * g)));
            else
                w[g] = vsha256su1q_u32(vsha256su0q_u32(w[g - 4], w[g - 3]), w[g - 2], w[g - 1]);
            const uint32x4_t words = vaddq_u32(w[g], vld1q_u32(sha256_constants + 4 * g));
            const uint32x4_t abcd_then = abcd;
            abcd = vsha256hq_u32(abcd, efgh, words);
            efgh = vsha256h2q_u32(efgh, abcd_then, words);
        }
        abcd = vaddq_u32(abcd, abcd_before);
        efgh = vaddq_u32(efgh, efgh_before);
    }
    vst1q_u32(state, abcd);
    vst1q_u32(state + 4, efgh);
}

}  // namespace

long long run_armv8_sha256_round(round_room& room, round_fault* fault)
{
    return run_sha256_round(room, fault, "sha256h", compress_blocks);
}
