// A system with no machine-check counts that vecload knows how to read.
#include "system/platform.h"

void read_machine_check_counts(const processor_place*, int count, long long* counts)
{
    for (int i = 0; i < count * machine_check_kinds; ++i)
        counts[i] = -1;
}
