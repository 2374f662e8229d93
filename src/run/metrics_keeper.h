// The metrics file of --metrics: the run's figures in the Prometheus text
// format, put in place whole (a temporary file beside it, renamed over it)
// every few seconds by the run's watch and at every stop, for the node
// exporter's textfile collector.
#pragma once

#include "report/metrics_text.h"

// How often the watch writes the file anew.
constexpr long long metrics_interval_ms = 5000;

// Sets up the file of `path`: the temporary names beside it and the room
// for the text, and writes it empty; false where it cannot. Once, before
// any worker starts.
bool begin_metrics(const char* path);

// Whether --metrics asked for a file.
bool keeps_metrics();

// Writes `reading` over the file. False where it could not be;
// async-signal-safe.
bool write_metrics(const metrics_reading& reading);

// The file's path, as --metrics gave it.
const char* find_metrics_path();
