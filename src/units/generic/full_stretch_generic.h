// The portable unit's full-unit stretches, one for each kind (full_stretch_generic.cpp).
#pragma once

#include "stretch/worker_stretch.h"

extern const worker_stretch full_stretch_generic, full_stretch_generic_double, full_stretch_generic_int32,
    full_stretch_generic_int64;
