// Windows has no documented interface to the processor's temperatures or
// power without a driver: none.
#include "system/platform.h"

void find_machine_sensors(const processor_place*, int) {}

int read_machine_sensors(package_sensors*, int)
{
    return 0;
}
