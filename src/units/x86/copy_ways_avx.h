// The ways AVX copies (copy_ways_avx.cpp).
#pragma once

#include "stretch/copy_way.h"

extern const copy_way copy_way_avx_aligned, copy_way_avx_split, copy_way_avx_streaming, copy_way_avx_permute,
    copy_way_avx_shuffle, copy_way_avx_gather;
