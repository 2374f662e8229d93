// Processor count and thread start on Linux and other POSIX systems.
#include "platform.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

int count_processors()
{
    // The affinity mask is what the process may really use (taskset, cgroup
    // cpusets, containers), so it is what "processors" means here, as for nproc.
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        const int in_mask = CPU_COUNT(&mask);
        if (in_mask > 0)
            return in_mask;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

static void* run_entry(void* entry)
{
    reinterpret_cast<thread_entry>(entry)(nullptr);
    return nullptr;
}

bool start_detached(thread_entry entry)
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, run_entry, reinterpret_cast<void*>(entry)) != 0)
        return false;
    pthread_detach(thread);
    return true;
}
