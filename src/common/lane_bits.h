// A vector's lane as its bits, whatever its kind: 4 or 8 bytes, a 4-byte
// lane's in the low half.
#pragma once

#include <cstdint>

using lane_bits = std::uint64_t;

// Lane `index` of an array of lanes of `bytes` (at most 8) each, and back:
// the lane's first byte the lowest of its bits, as the little-endian
// processors vecload runs on keep them.
lane_bits load_lane(const void* values, int index, int bytes);
void store_lane(void* values, int index, int bytes, lane_bits bits);
