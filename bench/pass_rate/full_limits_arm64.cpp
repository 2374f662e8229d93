// No comparison loops for NEON yet: the benchmarks report the worker alone.
#include "full_limits.h"

full_loop find_full_loop(const vector_unit&, value_kind, bool)
{
    return nullptr;
}

wide_chains find_wide_shifted_loops()
{
    return {};
}
