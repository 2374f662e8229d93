// Where two buffers first differ, for a check that holds what it made to
// what was due and names the first wrong word.
#pragma once

#include <cstddef>

// The offset of the first byte at which the `bytes` at `a` and `b` differ;
// `bytes` where they are alike. The whole is compared first, then word by
// word to the one that differs, then byte by byte in it: nothing is spent
// finding the place where there is none.
std::size_t find_first_difference(const void* a, const void* b, std::size_t bytes);
