// No portable way tells the machine's sensors: none.
#include "system/platform.h"

void find_machine_sensors(const processor_place*, int) {}

int read_machine_sensors(package_sensors*, int)
{
    return 0;
}
