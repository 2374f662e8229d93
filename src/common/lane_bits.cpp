#include "common/lane_bits.h"

// Byte by byte, the lane's first byte the lowest of its bits, so that a lane
// of any width takes the same path.
lane_bits load_lane(const void* values, int index, int bytes)
{
    const unsigned char* at = static_cast<const unsigned char*>(values) + static_cast<long>(bytes) * index;
    lane_bits bits = 0;
    for (int i = 0; i < bytes; ++i)
        bits |= lane_bits{at[i]} << (8 * i);
    return bits;
}

void store_lane(void* values, int index, int bytes, lane_bits bits)
{
    unsigned char* at = static_cast<unsigned char*>(values) + static_cast<long>(bytes) * index;
    for (int i = 0; i < bytes; ++i)
        at[i] = static_cast<unsigned char>(bits >> (8 * i));
}
