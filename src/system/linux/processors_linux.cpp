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

// The calling thread's affinity as the kernel reports it (the processors of
// its mask that are active), in memory from CPU_ALLOC for the caller to
// CPU_FREE, of `*bytes`; null where the kernel does not tell.
static cpu_set_t* read_kernel_affinity(size_t* bytes)
{
    // A fixed cpu_set_t holds 1024 processors, and the kernel refuses a mask
    // smaller than its own: grow it until the kernel takes it.
    for (int bits = 1024; bits <= (1 << 22); bits *= 2) {
        cpu_set_t* mask = CPU_ALLOC(bits);
        if (!mask)
            return nullptr;
        *bytes = CPU_ALLOC_SIZE(bits);
        if (sched_getaffinity(0, *bytes, mask) == 0)
            return mask;
        CPU_FREE(mask);
        if (errno != EINVAL)
            return nullptr;
    }
    return nullptr;
}

// The processors of the affinity mask, the first `size` of them into `list`;
// returns how many there are, 0 where the kernel does not tell.
static int read_affinity_mask(processor_number* list, int size)
{
    size_t bytes = 0;
    cpu_set_t* mask = read_kernel_affinity(&bytes);
    int count = 0;
    for (int number = 0; mask && static_cast<size_t>(number) < bytes * 8; ++number) {
        if (!CPU_ISSET_S(static_cast<size_t>(number), bytes, mask))
            continue;
        if (count < size)
            list[count] = {-1, number};
        ++count;
    }
    if (mask)
        CPU_FREE(mask);
    return count;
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

bool bind_thread_to(const processor_number* processors, int count)
{
    int bits = 1;
    for (int i = 0; i < count; ++i)
        bits = processors[i].number >= bits ? processors[i].number + 1 : bits;
    cpu_set_t* mask = CPU_ALLOC(bits);
    if (!mask)
        return false;
    const size_t bytes = CPU_ALLOC_SIZE(bits);
    CPU_ZERO_S(bytes, mask);
    for (int i = 0; i < count; ++i)
        if (processors[i].number >= 0)
            CPU_SET_S(static_cast<size_t>(processors[i].number), bytes, mask);
    // The calling thread alone (0 is the caller in the kernel's terms); the
    // kernel refuses a mask of which no processor is active.
    const bool bound = sched_setaffinity(0, bytes, mask) == 0;
    CPU_FREE(mask);
    return bound;
}

bool pin_thread(processor_number processor)
{
    return processor.number >= 0 && bind_thread_to(&processor, 1);
}

void read_presence_facts(const processor_number* processors, int count, presence_facts* facts)
{
    const char* const root = "/sys/devices/system/cpu";
    char* online = read_whole_file("/sys/devices/system/cpu/online", nullptr);
    for (int i = 0; i < count; ++i)
        facts[i] = find_presence_linux(read_whole_file, nullptr, root, online, processors[i].number);
    std::free(online);
    size_t bytes = 0;
    cpu_set_t* mask = read_kernel_affinity(&bytes);
    for (int i = 0; mask && i < count; ++i) {
        const int number = processors[i].number;
        if (number >= 0 && static_cast<size_t>(number) < bytes * 8)
            facts[i].affine = CPU_ISSET_S(static_cast<size_t>(number), bytes, mask) ? 1 : 0;
    }
    if (mask)
        CPU_FREE(mask);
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

void read_processor_places(processor_place* places, int count)
{
    for (int i = 0; i < count; ++i)
        places[i] =
            read_topology_place(read_whole_file, nullptr, "/sys/devices/system/cpu", places[i].processor.number);
}
