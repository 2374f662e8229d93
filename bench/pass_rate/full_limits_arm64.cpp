// No comparison loops for NEON yet: the benchmarks report the worker alone.
#include "pass_rate/full_limits.h"

bool run_full_chains(const vector_unit&, const float*, const float*, unsigned)
{
    return false;
}

bool run_full_limit(const vector_unit&, const float*, const float*, unsigned)
{
    return false;
}
