// The processor count on Linux: the processors in the affinity mask (what
// taskset and cpusets allow), lowered to the CPU limit of the process's
// cgroup, so that a container limited to 2 CPUs runs 2 steady workers instead
// of one per node processor, throttled in every period. Also the mask's
// processors themselves, where each sits, pinning to one, and the machine's
// sensors.
#include "system/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <sched.h>
#include <unistd.h>

#include "system/linux/cgroup_cpu_limit.h"
#include "system/linux/cpu_topology_linux.h"
#include "system/linux/machine_sensors_linux.h"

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

void find_processor_places(processor_place* places, int count)
{
    for (int i = 0; i < count; ++i)
        places[i] = read_topology_place(read_file, nullptr, "/sys/devices/system/cpu", places[i].processor.number);
}

const char* const cache_source = "sysfs";

processor_caches read_processor_caches(processor_number processor)
{
    return read_processor_caches(read_file, nullptr, "/sys/devices/system/cpu", processor.number);
}

processor_model read_processor_model()
{
    char* text = read_file("/proc/cpuinfo", nullptr);
    const processor_model model = parse_cpuinfo_model(text);
    std::free(text);
    return model;
}

// The names in a folder but "." and "..", a line each, from malloc, or null.
static char* list_names(const char* path, void*)
{
    DIR* folder = opendir(path);
    if (!folder)
        return nullptr;
    char* names = nullptr;
    size_t size = 0;
    bool whole = true;
    for (const dirent* entry = readdir(folder); entry; entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const size_t length = std::strlen(entry->d_name);
        char* larger = static_cast<char*>(std::realloc(names, size + length + 2));
        if (!larger) {
            whole = false;
            break;
        }
        names = larger;
        std::memcpy(names + size, entry->d_name, length);
        names[size + length] = '\n';
        size += length + 1;
        names[size] = '\0';
    }
    closedir(folder);
    if (!whole || !names) {
        std::free(names);
        return whole ? static_cast<char*>(std::calloc(1, 1)) : nullptr;
    }
    return names;
}

static const sysfs_readers system_files = {read_file, list_names, nullptr};
static sensor_plan sensors = {};

void find_machine_sensors(const processor_place* places, int count)
{
    sensors = find_sensor_plan(system_files, "/sys/class", "/sys/devices/system", places, count);
}

int read_machine_sensors(package_sensors* packages, int size)
{
    return read_sensor_plan(sensors, system_files, packages, size);
}

// The number a small file holds, or -1; with nothing a signal handler may
// not use.
static long long read_count_file(const char* path)
{
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return -1;
    char text[32];
    const ssize_t got = read(file, text, sizeof text - 1);
    close(file);
    long long number = 0;
    bool digits = false;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i, digits = true)
        number = number * 10 + (text[i] - '0');
    return digits ? number : -1;
}

long long read_throttle_count(processor_number processor)
{
    if (processor.number < 0)
        return -1;
    // Written by hand: snprintf is not async-signal-safe.
    char number[12];
    int count = 0;
    for (unsigned left = static_cast<unsigned>(processor.number); count == 0 || left > 0; left /= 10)
        number[count++] = static_cast<char>('0' + left % 10);
    char digits[12];
    for (int i = 0; i < count; ++i)
        digits[i] = number[count - 1 - i];
    digits[count] = '\0';
    const auto make = [&](char* path, const char* file) {
        size_t at = 0;
        for (const char* part : {"/sys/devices/system/cpu/cpu", static_cast<const char*>(digits), file})
            for (; *part; ++part)
                path[at++] = *part;
        path[at] = '\0';
    };
    char core[128], package[128];
    make(core, "/thermal_throttle/core_throttle_count");
    make(package, "/thermal_throttle/package_throttle_count");
    const long long in_core = read_count_file(core), in_package = read_count_file(package);
    if (in_core < 0 && in_package < 0)
        return -1;
    return (in_core > 0 ? in_core : 0) + (in_package > 0 ? in_package : 0);
}
