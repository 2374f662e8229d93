// No comparison loops for NEON yet: the benchmarks report the worker alone.
#include "full_limits.h"

bool run_full_chains(vector_unit, const float*, const float*, unsigned)
{
    return false;
}

bool run_full_limit(vector_unit, const float*, const float*, unsigned)
{
    return false;
}
