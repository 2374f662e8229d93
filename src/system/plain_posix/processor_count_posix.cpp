// The processor count on POSIX systems other than Linux: the processors
// online, as the system reports them.
#include "system/platform.h"

#include <unistd.h>

int count_processors()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

usable_cpus measure_usable_cpus()
{
    return {static_cast<double>(count_processors()), false};
}

processor_number find_processor()
{
    // No portable way to ask.
    return {-1, -1};
}
