// Half precision by fcvt, both ways, eight halves at a time (fcvtl and
// fcvtn on four lanes each), against the float built from the half's own
// fields.
#include "units/arm64/half_arm64.h"

#include <arm_neon.h>

#include "units/group_rounds.h"

long long run_fcvt_half_round(round_room& room, round_fault* fault)
{
    return run_half_round(room, fault, "fcvtl", "fcvtn",
                          [](const std::uint16_t* in, std::uint32_t* floats, std::uint16_t* back) {
                              for (int i = 0; i < 8; i += 4) {
                                  float32x4_t widened = vcvt_f32_f16(vreinterpret_f16_u16(vld1_u16(in + i)));
                                  vst1q_u32(floats + i, vreinterpretq_u32_f32(widened));
                                  // Narrowed from what the widening gave, which the
                                  // compiler would otherwise know to be `in`.
                                  __asm__("" : "+w"(widened));
                                  vst1_u16(back + i, vreinterpret_u16_f16(vcvt_f16_f32(widened)));
                              }
                          });
}
