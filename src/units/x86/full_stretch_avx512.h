// The full-unit stretches on AVX-512, one for each kind (full_stretch_avx512.cpp).
#pragma once

#include "stretch/worker_stretch.h"

extern const worker_stretch full_stretch_avx512, full_stretch_avx512_double, full_stretch_avx512_int32,
    full_stretch_avx512_int64;
