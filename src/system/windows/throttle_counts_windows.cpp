// Windows counts no throttling that a program may read: none.
#include "system/platform.h"

long long read_throttle_count(processor_number)
{
    return -1;
}
