// The machine under the load: its sensors found once before the run, and
// read by the thread that watches the run, at most once a second; what they
// said kept per package for the lines and the record.
#pragma once

#include "report/machine_reading.h"
#include "system/platform.h"

// Finds the sensors, once, before any worker starts.
void begin_machine_watch();

// Reads the sensors, once a second at most (`now_ms` on read_clock_ms's
// clock); the main thread's worker alone calls it.
void watch_machine(long long now_ms);

// The most packages whose sensors are kept.
enum { most_watched_packages = 16 };

// What the sensors have said so far, in `room` (most_watched_packages).
// Async-signal-safe.
machine_reading read_machine_watch(package_reading* room);

// The temperature of `processor`'s package (or of the machine) at the last
// reading, in millidegrees Celsius; false where none is known.
bool find_temperature_of(processor_number processor, long long* millicelsius);

// The microjoules a counter rose by from `before` to `now`, where it wraps
// to 0 past `range`; pure.
long long count_energy_uj(long long before, long long now, long long range);
