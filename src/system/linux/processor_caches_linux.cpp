// The caches of each processor, as sysfs tells them (cpuN/cache/index*).
#include "system/platform.h"

#include "system/linux/cpu_topology_linux.h"
#include "system/linux/system_files_linux.h"

const char* const cache_source = "sysfs";

processor_caches read_processor_caches(processor_number processor)
{
    return read_topology_caches(read_whole_file, nullptr, "/sys/devices/system/cpu", processor.number);
}
