// AVX-512 BF16's conversion, vcvtneps2bf16, of floats that bfloat16 holds
// exactly (their low 16 bits clear), sixteen at a time, against their high
// halves.
#include "units/x86/bf16_avx512.h"

#include <immintrin.h>

#include <cstring>

#include "units/group_operands.h"

long long run_bf16_round(round_room& room, round_fault* fault)
{
    enum { values = round_values };
    alignas(64) std::uint32_t in[values];
    std::uint64_t state = room.seed;
    for (std::uint32_t& bits : in) {
        // A normal float of any sign and exponent, its significand's low
        // 16 bits clear; NaNs and infinities left out.
        const std::uint64_t r = next_operand(state);
        const auto exponent = static_cast<std::uint32_t>(1 + r % 254);
        bits = static_cast<std::uint32_t>(r >> 63) << 31 | exponent << 23 |
               (static_cast<std::uint32_t>(r >> 8) & 0x7f0000u);
    }
    for (int i = 0; i < values; i += 16) {
        const __m512 floats = _mm512_load_ps(reinterpret_cast<const float*>(in + i));
        alignas(32) std::uint16_t narrowed[16];
        const __m256bh packed = _mm512_cvtneps_pbh(floats);
        std::memcpy(narrowed, &packed, sizeof narrowed);
        for (int j = 0; j < 16; ++j)
            room.found[i + j] = narrowed[j];
    }
    forget_values(room.found);
    if (room.unchecked)
        return 0;
    for (int i = 0; i < values; ++i)
        if (room.found[i] != in[i] >> 16)
            note_round_fault(fault, "vcvtneps2bf16", in[i], 1, 0, room.found[i], in[i] >> 16);
    return fault->wrong;
}
