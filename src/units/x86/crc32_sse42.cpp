// SSE4.2's CRC32 instruction over the round's buffers, by bytes and by
// 32-bit words, against the sum made with the polynomial's table.
#include "units/x86/crc32_sse42.h"

#include <immintrin.h>

#include <cstring>

#include "units/group_rounds.h"

long long run_sse42_crc_round(round_room& room, round_fault* fault)
{
    return run_crc32_round(
        room, fault,
        [](std::uint32_t crc, const std::uint8_t* data, int bytes) {
            for (int i = 0; i < bytes; ++i)
                crc = _mm_crc32_u8(crc, data[i]);
            return crc;
        },
        [](std::uint32_t crc, const std::uint8_t* data, int bytes) {
            for (int i = 0; i < bytes; i += 4) {
                std::uint32_t word;
                std::memcpy(&word, data + i, 4);
                crc = _mm_crc32_u32(crc, word);
            }
            return crc;
        });
}
