// The machine's sensors on Linux, found once in sysfs and then read at most
// once a second: temperatures from hwmon (k10temp, coretemp, zenpower) or,
// where it has none of them, from the thermal zones; package energy from
// powercap (RAPL); each processor's throttle counts. All of it works on the
// files' text and the folders' names, handed over by readers, so that tests
// can give it any machine's.
#pragma once

#include "common/read_text.h"
#include "system/platform.h"

struct sysfs_readers {
    read_text read;
    list_folder list;
    void* context;
};

enum { sensor_path_size = 192 };

struct temperature_sensor {
    char path[sensor_path_size];  // its file of millidegrees Celsius
    int package;                  // -1: the machine's
};

struct energy_counter {
    char path[sensor_path_size];  // its file of microjoules
    long long range_uj;           // where it wraps to 0
    int package;                  // -1: the machine's
};

struct sensor_plan {
    temperature_sensor* temperatures;  // from malloc
    int temperature_count;
    energy_counter* energies;  // from malloc
    int energy_count;
};

// The sensors under `class_root` (/sys/class), each mapped to its package
// where the system tells it: coretemp's "Package id N", or the package of
// the first processor of the hwmon device's NUMA node (under `system_root`,
// /sys/devices/system, with `places` telling each processor's package);
// else to the machine. Processor temperatures come from hwmon, and from the
// thermal zones where hwmon has none; a sensor whose file does not hold a
// number now is left out.
sensor_plan find_sensor_plan(const sysfs_readers& readers, const char* class_root, const char* system_root,
                             const processor_place* places, int count);

// Reads the plan's sensors into `packages` (at most `size`, one for each
// package in the order first met); returns how many.
int read_sensor_plan(const sensor_plan& plan, const sysfs_readers& readers, package_sensors* packages, int size);

// A whole number in `text` (white space around it allowed), or false.
bool parse_sensor_number(const char* text, long long* number);
