// The worker: the endless loop of packed single-precision arithmetic that is
// vecload's whole load. Every worker thread runs it, the main thread last.
#pragma once

extern "C" {

// Runs the load on the calling thread until the process ends. The argument is
// ignored (the launcher passes null); the signature is the one a thread start
// routine has on every platform vecload supports.
[[noreturn]] void munch_sse(void* ignored);

// Runs `passes` passes of the worker's loop on `lanes` in place, with the same
// instructions as munch_sse, so that tests and benchmarks can see what it does.
void munch_passes(float lanes[4], unsigned long long passes);
}
