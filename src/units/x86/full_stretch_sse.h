// The full-unit stretches on SSE, one for each kind (full_stretch_sse.cpp).
#pragma once

#include "stretch/worker_stretch.h"

extern const worker_stretch full_stretch_sse, full_stretch_sse_double, full_stretch_sse_int32, full_stretch_sse_int64;
