// The processor count on Linux: the processors in the affinity mask (what
// taskset and cpusets allow), lowered to the CPU limit of the process's
// cgroup, so that a container limited to 2 CPUs runs 2 steady workers instead
// of one per node processor, throttled in every period.
#include "platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "cgroup_cpu_limit.h"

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

static std::optional<std::string> read_file(const std::string& path)
{
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(file, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(file);
    if (got < 0)
        return std::nullopt;
    return text;
}

int count_processors()
{
    int count = count_affinity_mask();
    if (count < 1) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<int>(online) : 1;
    }
    const int limit = find_cgroup_cpu_limit(read_file);
    return limit > 0 && limit < count ? limit : count;
}
