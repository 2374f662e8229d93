// The processor's model and microcode, as /proc/cpuinfo tells them, and each
// processor's microcode and PPIN, as sysfs does.
#include "system/platform.h"

#include <cstdio>
#include <cstdlib>

#include "system/linux/cpu_topology_linux.h"
#include "system/linux/system_files_linux.h"

processor_model read_processor_model()
{
    char* text = read_whole_file("/proc/cpuinfo", nullptr);
    const processor_model model = parse_cpuinfo_model(text);
    std::free(text);
    return model;
}

// The first line of a small file, its blanks and newline cut off, into
// `text`; "" where it cannot be read.
static void read_first_line(const char* path, char* text, size_t size)
{
    text[0] = '\0';
    char* whole = read_whole_file(path, nullptr);
    if (whole == nullptr)
        return;
    size_t length = 0;
    while (whole[length] != '\0' && whole[length] != '\n' && length + 1 < size) {
        text[length] = whole[length];
        ++length;
    }
    while (length > 0 && text[length - 1] == ' ')
        --length;
    text[length] = '\0';
    std::free(whole);
}

processor_identity read_processor_identity(processor_number processor)
{
    processor_identity identity = {};
    if (processor.number < 0)
        return identity;
    char path[96];
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/microcode/version", processor.number);
    read_first_line(path, identity.microcode, sizeof identity.microcode);
    std::snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu%d/topology/ppin", processor.number);
    read_first_line(path, identity.ppin, sizeof identity.ppin);
    return identity;
}
