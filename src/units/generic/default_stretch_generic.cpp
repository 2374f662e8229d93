// The default worker's stretch for processors without a hand-written one:
// the same chain in the compiler's four-lane vector type, which it maps to
// whatever vector unit the target has (or to scalar code where there is none).
#include <cstring>

#include "stretch/default_chain.h"
#include "stretch/worker_stretch.h"

// One pass, shared by the stretch and the pass loop. The empty volatile asm
// claims to read and change X after every pass: without it the compiler may
// drop a loop whose result nobody reads, or one without side effects.
static inline void run_pass(vector4& x, const vector4& a, const vector4& b, const vector4& c, const vector4& d)
{
    x = a + x;
    x = b + x;
    x = c * x;
    x = d * x;
    __asm__ volatile("" : "+m"(x));
}

// A copy that the compiler must really read from memory, not one it knows.
static inline vector4 load_vector(const float* value)
{
    vector4 copy;
    std::memcpy(&copy, value, sizeof copy);
    __asm__ volatile("" : "+m"(copy));
    return copy;
}

static const float* as_floats(const vector4& vector)
{
    return reinterpret_cast<const float*>(&vector);
}

// One checked stretch: X, the constants and the value due come from memory
// each time, then passes_per_check passes, X stored for the report, and the
// compare, lane by lane (a NaN is never equal).
static unsigned run_default_generic(const stretch_data& data)
{
    vector4 x = load_vector(static_cast<const float*>(data.start));
    const vector4 a = load_vector(as_floats(add_a)), b = load_vector(as_floats(add_b)),
                  c = load_vector(as_floats(mul_c)), d = load_vector(as_floats(mul_d));
    const vector4 due = load_vector(static_cast<const float*>(data.due));
    for (int pass = 0; pass < passes_per_check; ++pass)
        run_pass(x, a, b, c, d);
    std::memcpy(data.found, &x, sizeof x);
    unsigned lanes = 0;
    for (int lane = 0; lane < 4; ++lane)
        if (!(x[lane] == due[lane]))
            lanes |= 1u << lane;
    return lanes;
}

extern const worker_stretch default_stretch = {.run = run_default_generic,
                                               .title = "generic vectors",
                                               .chains = 1,
                                               .lanes = 4,
                                               .shape = shape_default,
                                               .kind = kind_float};

void run_default_passes(vector4& x, unsigned long long passes)
{
    for (unsigned long long pass = 0; pass < passes; ++pass)
        run_pass(x, add_a, add_b, mul_c, mul_d);
}
