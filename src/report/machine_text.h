// The machine's figures as the lines write them: "3.19 GHz", "3.05–3.21 GHz",
// "71 °C", "185 W". Async-signal-safe.
#pragma once

#include "common/line_buffer.h"

// A clock in kHz as GHz with two decimals.
void append_clock(line_buffer& line, long long khz);

// A range of clocks in kHz: one figure, `middle`, where they differ by 1 %
// or less, else "least–most GHz".
void append_clock_range(line_buffer& line, long long least, long long most, long long middle);

// Millidegrees Celsius as whole degrees: "71 °C".
void append_celsius(line_buffer& line, long long millicelsius);

// Milliwatts as whole watts: "185 W".
void append_watts(line_buffer& line, long long milliwatts);

// A hypervisor's name from the signature it gives ("KVMKVMKVM": "KVM"); ""
// for one vecload does not know.
const char* name_hypervisor(const char* signature);
