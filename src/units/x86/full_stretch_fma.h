// The full-unit stretches on AVX with FMA3, one for each kind (full_stretch_fma.cpp).
#pragma once

#include "stretch/worker_stretch.h"

extern const worker_stretch full_stretch_fma, full_stretch_fma_double, full_stretch_fma_int32, full_stretch_fma_int64;
