#include "common/first_difference.h"

#include <cstring>

std::size_t find_first_difference(const void* a, const void* b, std::size_t bytes)
{
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    if (bytes == 0 || std::memcmp(x, y, bytes) == 0)
        return bytes;
    // A compare of 8 bytes is one load of a word each, at any alignment.
    std::size_t at = 0;
    while (at + 8 <= bytes && std::memcmp(x + at, y + at, 8) == 0)
        at += 8;
    while (x[at] == y[at])
        ++at;
    return at;
}
