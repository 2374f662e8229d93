// Where two buffers first differ, by a table of lengths, offsets and
// alignments.
#include "common/first_difference.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

struct difference_case {
    const char* what;
    std::size_t bytes;
    std::size_t start;   // the buffers' first byte this far past an 8-byte boundary
    std::size_t differ;  // the byte changed; `bytes` or more: none
    std::size_t found;
};

const difference_case cases[] = {
    {"alike", 64, 0, 64, 64},
    {"nothing to compare", 0, 0, 0, 0},
    {"the first byte", 64, 0, 0, 0},
    {"the last byte", 64, 0, 63, 63},
    {"a word's first byte", 64, 0, 16, 16},
    {"a byte inside a word", 64, 0, 21, 21},
    {"a word's last byte", 64, 0, 31, 31},
    {"buffers that start off a word", 64, 3, 21, 21},
    {"off a word, the last byte", 61, 5, 60, 60},
    {"a length short of a word, its last byte", 5, 0, 4, 4},
    {"a length short of a word, alike", 7, 1, 7, 7},
    {"past the last whole word", 13, 0, 12, 12},
    {"in the last whole word of an odd length", 13, 0, 7, 7},
    {"a large buffer's last byte", 1 << 20, 0, (1 << 20) - 1, (1 << 20) - 1},
};

TEST(first_difference, finds_the_first_byte_that_differs)
{
    for (const difference_case& c : cases) {
        alignas(8) static unsigned char a[(1 << 20) + 16], b[(1 << 20) + 16];
        for (std::size_t i = 0; i < sizeof a; ++i)
            a[i] = b[i] = static_cast<unsigned char>(i * 37 + 11);
        if (c.differ < c.bytes)
            b[c.start + c.differ] ^= 0x40;
        // A second difference after the first is never the one found.
        if (c.differ + 1 < c.bytes)
            b[c.start + c.bytes - 1] ^= 0x02;
        EXPECT_EQ(c.found, find_first_difference(a + c.start, b + c.start, c.bytes)) << c.what;
        EXPECT_EQ(c.found, find_first_difference(b + c.start, a + c.start, c.bytes)) << c.what;
    }
}

}  // namespace
