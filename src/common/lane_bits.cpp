#include "common/lane_bits.h"

#include <cstring>

lane_bits load_lane(const void* values, int index, int bytes)
{
    const unsigned char* at = static_cast<const unsigned char*>(values) + static_cast<long>(bytes) * index;
    if (bytes == 4) {
        std::uint32_t bits;
        std::memcpy(&bits, at, sizeof bits);
        return bits;
    }
    lane_bits bits;
    std::memcpy(&bits, at, sizeof bits);
    return bits;
}

void store_lane(void* values, int index, int bytes, lane_bits bits)
{
    unsigned char* at = static_cast<unsigned char*>(values) + static_cast<long>(bytes) * index;
    if (bytes == 4) {
        const auto narrow = static_cast<std::uint32_t>(bits);
        std::memcpy(at, &narrow, sizeof narrow);
        return;
    }
    std::memcpy(at, &bits, sizeof bits);
}
