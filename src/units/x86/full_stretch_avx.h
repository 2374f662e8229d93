// The full-unit stretches on AVX, one for each kind; its integer
// stretches serve the FMA unit too (full_stretch_avx.cpp).
#pragma once

#include "stretch/worker_stretch.h"

extern const worker_stretch full_stretch_avx, full_stretch_avx_double, full_stretch_avx_int32, full_stretch_avx_int64;

unsigned run_full_avx_int32(const stretch_data& data);
unsigned run_full_avx_int64(const stretch_data& data);
