// Whether each processor of the set is online: read from the system by the
// thread that watches the run, every tenth of a second, and what the run
// keeps of the times each was not (presence_plan.h), for the lines and the
// record.
#pragma once

#include "placement/presence_plan.h"

// How often the watch reads it, and how often a worker looks where the
// system lets it run.
constexpr long long presence_interval_ms = 100;

// Makes room for the set's; once, after make_processor_set and before any
// worker starts. Nothing is kept where the set is empty.
void begin_presence_watch();

// Reads whether each processor of the set is online, once every
// presence_interval_ms at most (`now_ms` on read_clock_ms's clock); the
// main thread's worker alone calls it.
void watch_presence(long long now_ms);

// What the run has kept of the processor at `position` of the set.
// Async-signal-safe.
presence_log read_presence_log(int position);
