// The machine's sensors, found and read through sysfs (hwmon, thermal
// zones, RAPL) as machine_sensors_linux decides.
#include "system/platform.h"

#include "system/linux/machine_sensors_linux.h"
#include "system/linux/system_files_linux.h"

static const sysfs_readers system_files = {read_whole_file, list_folder_names, nullptr};
static sensor_plan sensors = {};

void find_machine_sensors(const processor_place* places, int count)
{
    sensors = find_sensor_plan(system_files, "/sys/class", "/sys/devices/system", places, count);
}

int read_machine_sensors(package_sensors* packages, int size)
{
    return read_sensor_plan(sensors, system_files, packages, size);
}
