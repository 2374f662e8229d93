// The full-unit stretches for processors without hand-written ones: eight
// chains in the compiler's 16-byte vector types, one stretch for each kind.
// Floating point: x = x * P and x = x - y * u a pass (with no fused
// multiply-add to count on, the added chain; where the compiler fuses the
// second, it is as exact). Integers as stretch/full_values.h says: times c
// and c' for 32 bits, shifts for 64.
#include "units/generic/full_stretch_generic.h"

#include <cstdint>
#include <cstring>

#include "stretch/copy_way.h"
#include "stretch/default_chain.h"
#include "stretch/worker_stretch.h"

namespace {

constexpr int generic_chains = 8;

typedef double vector_double __attribute__((vector_size(16)));
typedef std::uint32_t vector_int32 __attribute__((vector_size(16)));
typedef std::uint64_t vector_int64 __attribute__((vector_size(16)));

// x, its multiplicand m, its partner y, and the unit's u and b, as the
// constants lay them out; `pass` makes one pass of one chain.
template <typename vector, typename chain_pass> unsigned run_generic(const stretch_data& data, chain_pass pass)
{
    vector x[generic_chains], multiplicand[generic_chains], partner[generic_chains], u, b;
    const auto* factors = static_cast<const unsigned char*>(data.factors);
    std::memcpy(x, data.start, sizeof x);
    std::memcpy(&u, factors, sizeof u);
    std::memcpy(&b, factors + sizeof(vector), sizeof b);
    std::memcpy(multiplicand, factors + 2 * sizeof(vector), sizeof multiplicand);
    std::memcpy(partner, factors + (2 + generic_chains) * sizeof(vector), sizeof partner);
    // The empty volatile asms make the compiler read the values from memory
    // and keep every pass: it may neither know them nor drop the loop.
    __asm__ volatile("" : "+m"(x), "+m"(multiplicand), "+m"(partner), "+m"(u), "+m"(b));
    for (int step = 0; step < passes_per_check; ++step) {
        for (int chain = 0; chain < generic_chains; ++chain)
            pass(x[chain], multiplicand[chain], partner[chain], u, b);
        __asm__ volatile("" : "+m"(x));
    }
    std::memcpy(data.found, x, sizeof x);
    return std::memcmp(x, data.due, sizeof x) != 0 ? 1 : 0;
}

template <typename vector> void pass_added(vector& x, vector m, vector y, vector u, vector)
{
    x *= m;
    x -= y * u;
}

template <typename vector> void pass_multiplied(vector& x, vector c, vector inverse, vector, vector b)
{
    x += b;
    x *= c;
    x *= inverse;
    x -= b;
}

void pass_shifted(vector_int64& x, vector_int64, vector_int64 k, vector_int64, vector_int64 b)
{
    x += b;
    x += x << k;
    x -= x << k;
    x -= b;
}

unsigned run_generic_float(const stretch_data& data)
{
    return run_generic<vector4>(data, pass_added<vector4>);
}
unsigned run_generic_double(const stretch_data& data)
{
    return run_generic<vector_double>(data, pass_added<vector_double>);
}
unsigned run_generic_int32(const stretch_data& data)
{
    return run_generic<vector_int32>(data, pass_multiplied<vector_int32>);
}
unsigned run_generic_int64(const stretch_data& data)
{
    return run_generic<vector_int64>(data, pass_shifted);
}

}  // namespace

CHECK_STRETCH_FITS(generic_chains, 4, kind_float);
extern const worker_stretch full_stretch_generic = {.run = run_generic_float,
                                                    .title = "generic vectors",
                                                    .chains = generic_chains,
                                                    .lanes = 4,
                                                    .shape = shape_added,
                                                    .kind = kind_float};
extern const worker_stretch full_stretch_generic_double = {.run = run_generic_double,
                                                           .title = "generic vectors",
                                                           .chains = generic_chains,
                                                           .lanes = 2,
                                                           .shape = shape_added,
                                                           .kind = kind_double};
extern const worker_stretch full_stretch_generic_int32 = {.run = run_generic_int32,
                                                          .title = "generic vectors",
                                                          .chains = generic_chains,
                                                          .lanes = 4,
                                                          .shape = shape_multiplied,
                                                          .kind = kind_int32};
extern const worker_stretch full_stretch_generic_int64 = {.run = run_generic_int64,
                                                          .title = "generic vectors",
                                                          .chains = generic_chains,
                                                          .lanes = 2,
                                                          .shape = shape_shifted,
                                                          .kind = kind_int64};
