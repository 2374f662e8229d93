// The ways NEON copies (copy_ways_neon.cpp).
#pragma once

#include "stretch/copy_way.h"

extern const copy_way copy_way_neon_aligned, copy_way_neon_split, copy_way_neon_streaming, copy_way_neon_shuffle;
