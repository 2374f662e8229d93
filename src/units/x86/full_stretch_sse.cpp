// The full-unit stretch on SSE: every XMM register but two a chain of four
// lanes, x = x * P and x = x - y * u a pass, with mulps and subps. Compiled
// for SSE alone.
#include "units/x86/stretch_macros_x86.h"

static unsigned run_full_sse(const stretch_data& data)
{
    unsigned count_then_wrong;
    // clang-format off
    __asm__ volatile(
        "movaps (%[factors]), %%xmm0\n\t"
        LOAD_CHAINS(FULL_CHAINS, "movaps", "xmm", 16, 2)
        COUNT_AND_LOOP
        SSE_PASS
        LOOP_BACK
        XMM_CHECK(FULL_CHAINS, 2)
        FULL_OPERANDS(count_then_wrong, data)
        : "cc", "memory", FULL_CLOBBERS);
    // clang-format on
    return count_then_wrong;
}

CHECK_STRETCH_FITS(FULL_CHAIN_COUNT, 4);
extern const worker_stretch full_stretch_sse = {run_full_sse, "SSE", FULL_CHAIN_COUNT, 4, shape_added};
