// What the kernel counts of each processor's throttling
// (cpuN/thermal_throttle), read with nothing a signal handler may not use.
#include "system/platform.h"

#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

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
