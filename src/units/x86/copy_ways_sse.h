// The ways SSE copies, and the string copy (copy_ways_sse.cpp).
#pragma once

#include "stretch/copy_way.h"

extern const copy_way copy_way_sse_aligned, copy_way_sse_split, copy_way_sse_streaming, copy_way_sse_permute,
    copy_way_sse_shuffle, copy_way_string;
