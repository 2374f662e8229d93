// No portable way counts the processors' throttling: none.
#include "system/platform.h"

long long read_throttle_count(processor_number)
{
    return -1;
}
