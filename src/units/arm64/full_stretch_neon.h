// The full-unit stretches on NEON, one for each kind (full_stretch_neon.cpp).
#pragma once

#include "stretch/worker_stretch.h"

extern const worker_stretch full_stretch_neon, full_stretch_neon_double, full_stretch_neon_int32,
    full_stretch_neon_int64;
