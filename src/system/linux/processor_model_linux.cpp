// The processor's model and microcode, as /proc/cpuinfo tells them.
#include "system/platform.h"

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
