// Windows tells a processor's machine checks only in its event log, as the
// hardware error architecture's records, which vecload does not read.
#include "system/platform.h"

void read_machine_check_counts(const processor_place*, int count, long long* counts)
{
    for (int i = 0; i < count * machine_check_kinds; ++i)
        counts[i] = -1;
}
