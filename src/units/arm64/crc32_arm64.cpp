// The CRC32C instructions, crc32cb by bytes and crc32cw by 32-bit words,
// against the sum made with the polynomial's table.
#include "units/arm64/crc32_arm64.h"

#include <arm_acle.h>

#include <cstring>

#include "units/group_rounds.h"

long long run_crc32c_round(round_room& room, round_fault* fault)
{
    return run_crc32_round(
        room, fault,
        [](std::uint32_t crc, const std::uint8_t* data, int bytes) {
            for (int i = 0; i < bytes; ++i)
                crc = __crc32cb(crc, data[i]);
            return crc;
        },
        [](std::uint32_t crc, const std::uint8_t* data, int bytes) {
            for (int i = 0; i < bytes; i += 4) {
                std::uint32_t word;
                std::memcpy(&word, data + i, 4);
                crc = __crc32cw(crc, word);
            }
            return crc;
        });
}
