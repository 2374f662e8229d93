// The ways the portable unit copies: the C library's own copy, to a buffer
// at its alignment and to one split across lines.
#include "units/generic/copy_ways_generic.h"

#include <cstddef>
#include <cstring>

#include "stretch/copy_way.h"

static void copy_generic(void* to, const void* from, std::size_t bytes)
{
    std::memcpy(to, from, bytes);
}
extern const copy_way copy_way_generic_aligned = {copy_generic, "aligned", 0};
extern const copy_way copy_way_generic_split = {copy_generic, "split", copy_split_shift};
