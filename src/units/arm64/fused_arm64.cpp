// The scalar fused multiply-add, fmadd, where rounding once shows: a
// product's exact remainder a·b − p, which only a fused operation gives,
// against the value built from the operands' integers.
#include "units/arm64/fused_arm64.h"

#include <cstring>

#include "units/group_rounds.h"

long long run_fmadd_round(round_room& room, round_fault* fault)
{
    return run_fused_round(room, fault, "fmadd", [](std::uint64_t a, std::uint64_t b, std::uint64_t c) {
        double x, y, z;
        std::memcpy(&x, &a, 8);
        std::memcpy(&y, &b, 8);
        std::memcpy(&z, &c, 8);
        double e;
        __asm__("fmadd %d0, %d1, %d2, %d3" : "=w"(e) : "w"(x), "w"(y), "w"(z));
        std::uint64_t bits;
        std::memcpy(&bits, &e, 8);
        return bits;
    });
}
