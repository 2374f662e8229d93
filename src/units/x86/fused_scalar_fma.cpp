// The scalar fused multiply-add, vfmadd231sd, where rounding once shows:
// a product's exact remainder a·b − p, which only a fused operation gives,
// against the value built from the operands' integers; MXCSR set to round
// to nearest, every exception masked, and put back.
#include "units/x86/fused_scalar_fma.h"

#include <immintrin.h>

#include <cstring>

#include "units/group_rounds.h"

namespace {

__m128d load_double(std::uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, 8);
    return _mm_set_sd(x);
}

}  // namespace

long long run_fma_round(round_room& room, round_fault* fault)
{
    const unsigned control = _mm_getcsr();
    _mm_setcsr(0x1f80);
    const long long wrong =
        run_fused_round(room, fault, "vfmadd231sd", [](std::uint64_t a, std::uint64_t b, std::uint64_t c) {
            const __m128d e = _mm_fmadd_sd(load_double(a), load_double(b), load_double(c));
            std::uint64_t bits;
            std::memcpy(&bits, &e, 8);
            return bits;
        });
    _mm_setcsr(control);
    return wrong;
}
