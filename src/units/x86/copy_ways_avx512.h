// The ways AVX-512 copies (copy_ways_avx512.cpp).
#pragma once

#include "stretch/copy_way.h"

extern const copy_way copy_way_avx512_aligned, copy_way_avx512_split, copy_way_avx512_streaming,
    copy_way_avx512_permute, copy_way_avx512_shuffle, copy_way_avx512_gather;
