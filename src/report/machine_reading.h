// What the machine did under the load, as the lines and the record see it:
// per package (or for the machine as a whole, package -1) its temperature
// and its power, where the system tells them.
#pragma once

struct package_reading {
    int package = -1;  // -1: the machine as a whole
    bool has_temperature = false;
    long long hottest_mc = 0;  // the hottest it was over the run, in millidegrees Celsius
    long long last_mc = 0;     // at the last reading
    bool has_power = false;
    long long mean_mw = 0;  // over the run, in milliwatts
    long long most_mw = 0;  // the most over one second
    long long last_mw = 0;  // over the last second
};

struct machine_reading {
    const package_reading* packages;
    int count;
};
