// The worker's checked loop, the same on every instruction set, around the
// checked stretch that each worker file writes for its own vector unit:
//   unsigned run_stretch(const vector4& start, vector4& x)
// From `start`, passes_per_check passes, then the check: it returns the
// lanes where X is not start_x (bit i for lane i), or 0, and leaves X in `x`.
// Both are inlined into the worker file's entries, so that the stretch lies
// inside munch_sse itself.
#pragma once

#include <cstring>

#include "load_worker_constants.h"
#include "platform.h"
#include "wrong_result.h"

using stretch_runner = unsigned (*)(const vector4& start, vector4& x);

template <stretch_runner run_stretch> [[noreturn]] __attribute__((always_inline)) inline void run_checked_loop()
{
    report_pacing pacing = {};
    for (;;) {
        // Where the stretch began, to name both processors if it moved.
        const processor_number before = find_processor();
        vector4 x;
        if (run_stretch(start_x, x) != 0) {
            float found[4];
            std::memcpy(found, &x, sizeof found);
            report_wrong_result(found, before, find_processor(), pacing);
        }
    }
}

template <stretch_runner run_stretch>
__attribute__((always_inline)) inline unsigned run_checks(float lanes[4], unsigned long long checks)
{
    vector4 start, x;
    std::memcpy(&start, lanes, sizeof start);
    unsigned wrong = 0;
    for (unsigned long long check = 0; check < checks && wrong == 0; ++check)
        wrong = run_stretch(start, x);
    if (checks > 0)
        std::memcpy(lanes, &x, sizeof x);
    return wrong;
}
