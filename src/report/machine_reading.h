// What the machine did under the load, as the lines and the record see it:
// per package (or for the machine as a whole, package -1) its temperature
// and its power, where the system tells them.
#pragma once

struct package_reading {
    int package;  // -1: the machine as a whole
    bool has_temperature;
    long long hottest_mc;  // the hottest it was over the run, in millidegrees Celsius
    long long last_mc;     // at the last reading
    bool has_power;
    long long mean_mw;  // over the run, in milliwatts
    long long most_mw;  // the most over one second
    long long last_mw;  // over the last second
};

struct machine_reading {
    const package_reading* packages;
    int count;
};
