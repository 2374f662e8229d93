// The processor count on Linux: the processors in the affinity mask (what
// taskset and cpusets allow), lowered to the CPU limit of the process's
// cgroup, so that a container limited to 2 CPUs runs 2 steady workers instead
// of one per node processor, throttled in every period.
#include "system/platform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "system/linux/cgroup_cpu_limit.h"

static int count_affinity_mask()
{
    // A fixed cpu_set_t holds 1024 processors, and the kernel refuses a mask
    // smaller than its own: grow it until the kernel takes it.
    for (int size = 1024; size <= (1 << 22); size *= 2) {
        cpu_set_t* mask = CPU_ALLOC(size);
        if (!mask)
            return 0;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        const bool got = sched_getaffinity(0, bytes, mask) == 0;
        const bool too_small = !got && errno == EINVAL;
        const int count = got ? CPU_COUNT_S(bytes, mask) : 0;
        CPU_FREE(mask);
        if (!too_small)
            return count;
    }
    return 0;
}

// The whole of a file, in memory from malloc, or null.
static char* read_file(const char* path, void*)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return nullptr;
    char* text = nullptr;
    size_t size = 0, capacity = 0;
    bool whole = false;
    for (;;) {
        if (size + 1 >= capacity) {
            capacity = capacity ? 2 * capacity : 4096;
            char* larger = static_cast<char*>(std::realloc(text, capacity));
            if (!larger)
                break;
            text = larger;
        }
        const ssize_t got = read(file, text + size, capacity - size - 1);
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        size += static_cast<size_t>(got);
    }
    close(file);
    if (!whole) {
        std::free(text);
        return nullptr;
    }
    text[size] = '\0';
    return text;
}

static int count_mask()
{
    const int count = count_affinity_mask();
    if (count >= 1)
        return count;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

int count_processors()
{
    const int count = count_mask();
    const int limit = find_cgroup_cpu_limit(read_file, nullptr);
    return limit > 0 && limit < count ? limit : count;
}

usable_cpus measure_usable_cpus()
{
    const int count = count_mask();
    const double quota = find_cgroup_cpu_quota(read_file, nullptr);
    if (quota > 0 && quota < count)
        return {quota, true};
    return {static_cast<double>(count), false};
}

processor_number find_processor()
{
    // From the kernel's per-thread data (rseq or the vDSO): no system call.
    return {-1, sched_getcpu()};
}
