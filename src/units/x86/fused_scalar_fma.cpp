// The scalar fused multiply-add, vfmadd231sd, where rounding once shows:
// a product's exact remainder a·b − p, which only a fused operation gives,
// against the value built from the operands' integers.
#include <cstring>
#include <immintrin.h>

#include "units/group_rounds.h"

namespace {

double load_double(std::uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, 8);
    return x;
}

}  // namespace

long long run_fused_scalar_round(round_room& room, round_fault* fault)
{
    product_error_case cases[round_values];
    std::uint64_t state = room.seed;
    for (auto& one : cases)
        one = make_product_error_case(state);
    const unsigned control = _mm_getcsr();
    _mm_setcsr(0x1f80);  // to nearest, every exception masked, no flush to zero
    for (int i = 0; i < round_values; ++i) {
        const __m128d e = _mm_fmadd_sd(_mm_set_sd(load_double(cases[i].a)), _mm_set_sd(load_double(cases[i].b)),
                                       _mm_set_sd(load_double(cases[i].minus_p)));
        std::memcpy(&room.found[i], &e, 8);
    }
    _mm_setcsr(control);
    forget_values(room.found);
    for (int i = 0; i < round_values; ++i)
        if (room.found[i] != cases[i].e)
            note_round_fault(fault, "vfmadd231sd", cases[i].a, 2, cases[i].b, room.found[i], cases[i].e);
    return fault->wrong;
}
