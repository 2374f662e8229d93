// SSE4.2's CRC32 instruction over a buffer of the round's bytes, by bytes
// and by 32-bit words, against the sum made with the polynomial's table.
#include <cstring>
#include <immintrin.h>

#include "common/plain_crypto.h"
#include "units/group_rounds.h"

long long run_crc32_round(round_room& room, round_fault* fault)
{
    enum { sums = round_values, bytes = 64 };
    static_assert(bytes % 8 == 0, "whole words");
    std::uint64_t state = room.seed;
    alignas(8) std::uint8_t data[sums][bytes];
    for (auto& buffer : data)
        for (int i = 0; i < bytes; i += 8) {
            const std::uint64_t word = next_operand(state);
            std::memcpy(buffer + i, &word, 8);
        }
    for (int s = 0; s < sums; ++s) {
        std::uint32_t crc = 0xffffffffu;
        if (s % 2 == 0) {
            for (int i = 0; i < bytes; ++i)
                crc = _mm_crc32_u8(crc, data[s][i]);
        } else {
            for (int i = 0; i < bytes; i += 4) {
                std::uint32_t word;
                std::memcpy(&word, data[s] + i, 4);
                crc = _mm_crc32_u32(crc, word);
            }
        }
        room.found[s] = crc;
    }
    forget_values(room.found);
    for (int s = 0; s < sums; ++s) {
        const std::uint32_t due = add_crc32c(0xffffffffu, data[s], bytes);
        if (room.found[s] != due) {
            std::uint64_t first;
            std::memcpy(&first, data[s], 8);
            note_round_fault(fault, s % 2 == 0 ? "crc32 (bytes)" : "crc32 (words)", first, 1, 0, room.found[s], due);
        }
    }
    return fault->wrong;
}
