// A processor's clock, measured by the load itself: the chain of
// units/clock_chain.h timed on the monotonic clock. No privilege, no
// model-specific register, no cpufreq.
#pragma once

// How many chains a probe times; the quickest counts, as a preemption or an
// interrupt only makes one slower.
enum { clock_probe_chains = 5 };

// The clock of the processor the calling thread runs on, in kHz; 0 where the
// build cannot know it. About 0.1 ms of work at 3 GHz.
long long measure_clock_khz();

// The clock in kHz from the quickest chain's time, pure.
long long find_clock_khz(long long additions, long long quickest_ns);
