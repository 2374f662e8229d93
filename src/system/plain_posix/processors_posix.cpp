// The processor count on POSIX systems other than Linux: the processors
// online, as the system reports them. Which processors and where they sit
// are not asked, as there is no portable way.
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

int list_usable_processors(processor_number*, int)
{
    return 0;
}

bool pin_thread(processor_number)
{
    return false;
}

bool bind_thread_to(const processor_number*, int)
{
    return false;
}

void read_presence_facts(const processor_number*, int count, presence_facts* facts)
{
    // No portable way tells which processors are online.
    for (int i = 0; i < count; ++i)
        facts[i] = {};
}

bool read_thread_binding(thread_binding*)
{
    return false;
}

bool restore_thread_binding(const thread_binding&)
{
    return false;
}

void read_processor_places(processor_place* places, int count)
{
    for (int i = 0; i < count; ++i)
        places[i] = {.processor = places[i].processor};
}
