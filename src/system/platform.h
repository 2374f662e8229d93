// What differs between operating systems: one source file per system
// implements these, and the build picks the one for its target.
#pragma once

#include <cstddef>

using thread_entry = void (*)(void*);

// What a new thread is to run: entry(argument).
struct thread_start {
    thread_entry entry;
    void* argument;
};

// The number of processors this process's threads may run on, lowered to
// the CPU limit it runs under where the system has one; at least 1.
int count_processors();

// What vecload may use: the processors of its mask, or the CPU quota of its
// cgroup or job where that is tighter, as an exact fraction.
struct usable_cpus {
    double cpus;
    bool quota;  // the quota is the tighter, so a load at its edge is throttled
};

// The same limit as count_processors, not rounded up.
usable_cpus measure_usable_cpus();

struct processor_number {
    int group;   // the processor group, where the system has more than one; else -1
    int number;  // the system's number for the processor (within its group); -1 when unknown
};

// The processor the calling thread runs on, as the system numbers it.
processor_number find_processor();

// Milliseconds on a clock that never goes back.
long long read_clock_ms();

// The same clock in nanoseconds.
long long read_clock_ns();

// The processor time the calling thread has used, in nanoseconds.
long long read_thread_time_ns();

// Sleeps until read_clock_ns() reaches `clock_ns`, or a little after.
void sleep_until_ns(long long clock_ns);

// Starts a detached thread that runs start's entry(argument), with a stack
// that is small but ample for the worker (on Windows, the program's default
// one). `start` is read by the new thread, so it must outlive its start.
// Keeps no handle. Returns false when the thread could not be started.
bool start_detached(const thread_start& start);

// The start gate. Threads that start_detached starts after close_start_gate
// wait there, without spinning, until open_start_gate lets them all go at
// once: then the launcher, busy starting them, does not compete for a
// processor with the workers it has already started. Where the gate cannot
// be closed, threads start at once.
void close_start_gate();
void open_start_gate();

// Makes sure that Ctrl-C and SIGTERM end the process where the system would
// otherwise ignore them (as a container's first process); elsewhere leaves
// every signal at its default action.
void install_stop_handlers();

// From now on, Ctrl-C and the other stop requests end the process with
// `status` (those that the process was started ignoring stay ignored), after
// calling `last_words`, which must be async-signal-safe.
void end_stops_with_status(int status, void (*last_words)());

// Whether standard error is a terminal (on Windows, a console).
bool is_error_terminal();

// Writes `length` bytes of text to standard error at once; async-signal-safe
// on POSIX.
void write_error(const char* text, size_t length);

// Ends the process at once with `status`, whatever the other threads do.
[[noreturn]] void end_process(int status);
