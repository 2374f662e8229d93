// The metrics file of --metrics: the run's figures in the Prometheus text
// format, put in place whole (a temporary file of the run's own beside it,
// renamed over it) every few seconds by the run's watch and at every stop,
// for the node exporter's textfile collector; a pipe, a device or a socket
// is written into, as the record's is.
#pragma once

#include "common/record_way.h"
#include "report/metrics_text.h"
#include "system/platform.h"

// How often the watch writes the file anew.
constexpr long long metrics_interval_ms = 5000;

// Sets up the file of `path` as the record's is set up (a link followed, a
// pipe opened as it is): the temporary names beside it and the room for
// the text, and writes a file of its own empty; why it cannot, if not,
// with the system's reason in `error` where it gave one; the room is sized
// for the checks `check_names` names (by row, most_checks). Once, before
// any worker starts.
record_problem begin_metrics(const char* path, const char* const* check_names, int* error);

// Whether --metrics asked for a file.
bool keeps_metrics();

// Writes `reading` over the file. False where it could not be;
// async-signal-safe.
bool write_metrics(const metrics_reading& reading);

// The file's path, as --metrics gave it.
const char* find_metrics_path();
