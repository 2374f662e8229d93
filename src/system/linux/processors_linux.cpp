// The processor count on Linux: the processors in the affinity mask (what
// taskset and cpusets allow), lowered to the CPU limit of the process's
// cgroup, so that a container limited to 2 CPUs runs 2 steady workers instead
// of one per node processor, throttled in every period. Also the mask's
// processors themselves, where each sits, and pinning to one.
#include "system/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "system/linux/cgroup_cpu_limit.h"
#include "system/linux/cpu_topology_linux.h"
#include "system/linux/system_files_linux.h"

// The processors of the affinity mask, the first `size` of them into `list`;
// returns how many there are, 0 where the kernel does not tell.
static int read_affinity_mask(processor_number* list, int size)
{
    // A fixed cpu_set_t holds 1024 processors, and the kernel refuses a mask
    // smaller than its own: grow it until the kernel takes it.
    for (int bits = 1024; bits <= (1 << 22); bits *= 2) {
        cpu_set_t* mask = CPU_ALLOC(bits);
        if (!mask)
            return 0;
        const size_t bytes = CPU_ALLOC_SIZE(bits);
        const bool got = sched_getaffinity(0, bytes, mask) == 0;
        const bool too_small = !got && errno == EINVAL;
        int count = 0;
        for (int number = 0; got && number < bits; ++number) {
            if (!CPU_ISSET_S(static_cast<size_t>(number), bytes, mask))
                continue;
            if (count < size)
                list[count] = {-1, number};
            ++count;
        }
        CPU_FREE(mask);
        if (!too_small)
            return count;
    }
    return 0;
}

static int count_affinity_mask()
{
    return read_affinity_mask(nullptr, 0);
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
    const int limit = find_cgroup_cpu_limit(read_whole_file, nullptr);
    return limit > 0 && limit < count ? limit : count;
}

usable_cpus measure_usable_cpus()
{
    const int count = count_mask();
    const double quota = find_cgroup_cpu_quota(read_whole_file, nullptr);
    if (quota > 0 && quota < count)
        return {quota, true};
    return {static_cast<double>(count), false};
}

processor_number find_processor()
{
    // From the kernel's per-thread data (rseq or the vDSO): no system call.
    return {-1, sched_getcpu()};
}

int list_usable_processors(processor_number* list, int size)
{
    return read_affinity_mask(list, size);
}

bool pin_thread(processor_number processor)
{
    if (processor.number < 0)
        return false;
    const int bits = processor.number + 1;
    cpu_set_t* mask = CPU_ALLOC(bits);
    if (!mask)
        return false;
    const size_t bytes = CPU_ALLOC_SIZE(bits);
    CPU_ZERO_S(bytes, mask);
    CPU_SET_S(static_cast<size_t>(processor.number), bytes, mask);
    // The calling thread alone (0 is the caller in the kernel's terms).
    const bool pinned = sched_setaffinity(0, bytes, mask) == 0;
    CPU_FREE(mask);
    return pinned;
}

bool read_thread_binding(thread_binding* binding)
{
    cpu_set_t mask;
    static_assert(sizeof mask == sizeof binding->words, "a mask of 1024 processors");
    if (sched_getaffinity(0, sizeof mask, &mask) != 0)
        return false;
    std::memcpy(binding->words, &mask, sizeof mask);
    binding->group = -1;
    return true;
}

bool restore_thread_binding(const thread_binding& binding)
{
    cpu_set_t mask;
    std::memcpy(&mask, binding.words, sizeof mask);
    return sched_setaffinity(0, sizeof mask, &mask) == 0;
}

void find_processor_places(processor_place* places, int count)
{
    for (int i = 0; i < count; ++i)
        places[i] =
            read_topology_place(read_whole_file, nullptr, "/sys/devices/system/cpu", places[i].processor.number);
}
