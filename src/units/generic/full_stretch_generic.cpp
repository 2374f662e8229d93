// The full-unit stretch for processors without a hand-written one: eight
// chains in the compiler's four-lane vector type, x = x * P and
// x = x - y * u a pass (with no fused multiply-add to count on, the added
// chain; where the compiler fuses the second, it is as exact).
#include <cstring>

#include "worker/default_chain.h"
#include "worker/worker_stretch.h"

constexpr int generic_chains = 8;

static unsigned run_full_generic(const stretch_data& data)
{
    vector4 x[generic_chains], multiplicand[generic_chains], partner[generic_chains], u;
    std::memcpy(x, data.start, sizeof x);
    std::memcpy(&u, data.factors, sizeof u);
    std::memcpy(multiplicand, data.factors + 4 * 2, sizeof multiplicand);
    std::memcpy(partner, data.factors + 4 * (2 + generic_chains), sizeof partner);
    // The empty volatile asms make the compiler read the values from memory
    // and keep every pass: it may neither know them nor drop the loop.
    __asm__ volatile("" : "+m"(x), "+m"(multiplicand), "+m"(partner), "+m"(u));
    for (int pass = 0; pass < passes_per_check; ++pass) {
        for (int chain = 0; chain < generic_chains; ++chain)
            x[chain] *= multiplicand[chain];
        for (int chain = 0; chain < generic_chains; ++chain)
            x[chain] -= partner[chain] * u;
        __asm__ volatile("" : "+m"(x));
    }
    std::memcpy(data.found, x, sizeof x);
    unsigned wrong = 0;
    for (int chain = 0; chain < generic_chains; ++chain)
        for (int lane = 0; lane < 4; ++lane)
            if (!(x[chain][lane] == data.due[chain * 4 + lane]))
                wrong = 1;
    return wrong;
}

CHECK_STRETCH_FITS(generic_chains, 4);
extern const worker_stretch full_stretch_generic = {run_full_generic, "generic vectors", generic_chains, 4,
                                                    shape_added};
