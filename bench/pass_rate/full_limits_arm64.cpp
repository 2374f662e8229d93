// No comparison loops for NEON yet: the benchmarks report the worker alone.
#include "full_limits.h"

full_loop find_full_loop(const vector_unit&, value_kind, bool)
{
    return nullptr;
}

int find_shifted_variants(shifted_variant*)
{
    return 0;
}
