// What differs between operating systems: one source file per system
// implements these, and the build picks the one for its target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/record_way.h"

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

// The processors this process's threads may run on, in the system's order:
// at most `size` into `list`. Returns how many there are, 0 where the system
// cannot tell.
int list_usable_processors(processor_number* list, int size);

// Binds the calling thread to `processor` alone. False where it cannot be.
bool pin_thread(processor_number processor);

// Where a processor sits, as the system numbers its parts; -1 where it does
// not tell.
// Each is -1 where the system does not tell it.
struct processor_place {
    processor_number processor = {-1, -1};
    int package = -1;  // the socket
    int core = -1;     // within the package, as the system numbers cores
    int thread = -1;   // the hardware thread within the core, from 0
    int cache = -1;    // the last-level cache it shares with others, as the system tells them apart
};

// The places of `count` processors, whose `processor` the caller has set.
void read_processor_places(processor_place* places, int count);

// Where the calling thread may run, as the system holds it: the processors
// of its mask (the first 1024 on Linux; those of its group on Windows).
struct thread_binding {
    unsigned long long words[16];
    int group;
};

// Reads the calling thread's binding, to put it back after a pin_thread;
// false where it cannot be read whole.
bool read_thread_binding(thread_binding* binding);

// Puts back a binding read_thread_binding read. False where it cannot be.
bool restore_thread_binding(const thread_binding& binding);

// Whether `binding` holds `processor`; a processor of group -1 is in group
// 0, the only one.
inline bool holds_processor(const thread_binding& binding, processor_number processor)
{
    const bool group = processor.group < 0 ? binding.group <= 0 : binding.group == processor.group;
    const int number = processor.number;
    return group && number >= 0 && number < 1024 && (binding.words[number / 64] >> (number % 64) & 1) != 0;
}

// Binds the calling thread to the `count` processors of `processors`, all
// of one group, those offline among them too: it runs on those online.
// False where it cannot be (none of them is online).
bool bind_thread_to(const processor_number* processors, int count);

// What the system tells of whether a processor is online now: each 1 (it
// is), 0 (it is not) or -1 where the system does not tell it.
struct presence_facts {
    // Among the processors the system lists online (Linux: the list
    // /sys/devices/system/cpu/online; Windows: its group's active ones).
    int listed = -1;
    // Its own state (Linux: cpuN/online), read where the list tells nothing.
    int own = -1;
    // In the affinity the kernel reports for the calling thread (Linux:
    // sched_getaffinity, which leaves out the processors not active).
    int affine = -1;
};

// Reads them for the `count` processors of `processors` into `facts`.
void read_presence_facts(const processor_number* processors, int count, presence_facts* facts);

// A processor's data caches as the system describes them: its first level,
// its second and its last, each with its size and how many processors share
// it; 0 for each where the system does not say.
struct cache_level_facts {
    int level;
    long long bytes;
    int sharers;
};
struct processor_caches {
    cache_level_facts first, second, last;
};

// Takes one cache of the processor's into `caches`: as its first or second
// level, and as its last where no higher level came before.
inline void take_cache_level(processor_caches& caches, const cache_level_facts& level)
{
    if (level.level == 1)
        caches.first = level;
    if (level.level == 2)
        caches.second = level;
    if (level.level > caches.last.level)
        caches.last = level;
}

// The data caches of `processor`, as the system describes them; and what
// describes them, "sysfs" or "Windows" ("nothing" for a system that does not).
processor_caches read_processor_caches(processor_number processor);
extern const char* const cache_source;

// The processor's model and microcode revision, "" where the system does not
// tell them.
struct processor_model {
    char model[96];
    char microcode[32];
};
processor_model read_processor_model();

// What names one processor's part, each "" where the system does not tell
// it: its microcode's revision ("0xa0011d1"), and its package's protected
// processor inventory number, the PPIN ("0x1f2e3d4c5b6a7988").
struct processor_identity {
    char microcode[32];
    char ppin[32];
};
processor_identity read_processor_identity(processor_number processor);

// The machine's name on the network and its kernel's release ("6.1.0-28-amd64",
// on Windows "10.0.19045"), "" where the system does not tell them.
struct machine_name {
    char host[128];
    char kernel[96];
};
machine_name read_machine_name();

// What the machine's sensors tell of one package (or, as package -1, of the
// machine as a whole) at one reading.
struct package_sensors {
    int package = -1;
    bool has_temperature = false;
    long long millicelsius = 0;  // the hottest of its temperature sensors
    bool has_energy = false;
    long long energy_uj = 0;        // its energy counter
    long long energy_range_uj = 0;  // where the counter wraps to 0
};

// Finds the machine's sensors once, before the run, with the places of the
// `count` processors vecload may use; nothing where the system has none it
// can read (Windows has no documented interface to them without a driver).
void find_machine_sensors(const processor_place* places, int count);

// Reads them into `packages`, at most `size`; returns how many packages
// they tell of, 0 where none.
int read_machine_sensors(package_sensors* packages, int size);

// The times the system has counted `processor` throttled for heat, its
// core's and its package's counts together; -1 where it does not count
// them. Async-signal-safe.
long long read_throttle_count(processor_number processor);

// What the machine counts of its own errors, per processor: machine-check
// exceptions, corrected errors over the threshold, deferred errors.
enum machine_check_kind : int { machine_check_exceptions, machine_check_threshold, machine_check_deferred };
enum { machine_check_kinds = 3 };

// What the system has counted of each of the `count` processors' machine
// checks since it started, into counts[machine_check_kinds * i + kind] for
// places[i]; -1 for each that it does not count or tell. Async-signal-safe.
void read_machine_check_counts(const processor_place* places, int count, long long* counts);

// Where the record goes. A file of its own is written whole or not at all:
// the text goes into a temporary file beside it (beside a link's target),
// which is then renamed over it. A pipe, a device or a socket is written
// into as it is (common/record_way.h).
struct record_file {
    const char* path;    // as the user gave it
    const char* target;  // where the temporary file is renamed to; null when written into
    char* temporary;     // from malloc; null when written into
    long long handle;
    int error;  // where it could not be opened, the system's reason (errno; on Windows GetLastError's); else 0
};

// Makes the temporary file beside `path`, or opens what `path` names for
// writing, so that a path that cannot be written is found before anything
// starts. A pipe's open waits for its reader, as a shell's redirection does.
record_problem open_record_file(const char* path, record_file* file);

// The system's own words for a record_file's `error` ("Permission
// denied"); "" for 0. Not async-signal-safe: for the refusals at the start.
const char* name_system_error(int error);

// Whether the paths `first` and `second` name the same file, once their
// links are followed, which the writes of one would spoil for the other:
// the same file where both are there (but a character device, a terminal
// or the null device), else the same place; "-" names standard output.
bool is_same_file(const char* first, const char* second);

// Writes `text` into a file that open_record_file opened as it is (a
// pipe, a device, a socket), leaving it open for the next. A reader that
// has gone makes the write fail, not the process die. Async-signal-safe on
// POSIX. False where it failed.
bool write_into_file(const record_file& file, const char* text, size_t length);

// Writes `text` into the file opened, and renames a temporary one over its
// target. Async-signal-safe on POSIX. False where any step failed, with
// the system's reason in `error` where it gave one.
bool finish_record_file(record_file& file, const char* text, size_t length);

// Writes `text` into the file `temporary`, made anew, then renames it over
// `path`, so that a reader finds the old file or the new one whole.
// Async-signal-safe on POSIX. False where any step failed.
bool replace_file(const char* path, const char* temporary, const char* text, size_t length);

// Writes `length` bytes to standard output at once; async-signal-safe on
// POSIX. False where they could not all be written.
bool write_output(const char* text, size_t length);

// Opens the null device onto each of standard input, output and error that
// was closed when the process started, so that no file of vecload's takes
// its number: output and error read-only, input write-only, so that using
// one fails as it would have closed. Once, first of all.
void guard_standard_files();

// Milliseconds on a clock that never goes back.
long long read_clock_ms();

// The same clock in nanoseconds.
long long read_clock_ns();

// The processor time the calling thread has used, in nanoseconds.
long long read_thread_time_ns();

// Sleeps until read_clock_ns() reaches `clock_ns`, or a little after.
void sleep_until_ns(long long clock_ns);

// Starts a detached thread that runs start's entry(argument), with a stack
// that is small but ample for the worker, whatever the stack limit is (on
// Windows, the program's default one). `start` is read by the new thread,
// so it must outlive its start. Keeps no handle. Returns false when the
// thread could not be started.
bool start_detached(const thread_start& start);

// Whether the main thread's stack, as the system's limit sizes it (ulimit
// -s), may be too small for a worker; then its worker runs on a thread
// that start_detached starts, with the stack it gives. Never on Windows,
// where the main thread's stack is the program's default, as every
// thread's is. The limit in KiB, for the refusal, in `kib`.
bool is_main_stack_small(long long* kib);

// The main thread, whose worker runs on a thread of its own: it takes no
// stop signal (the workers take them, on their stacks) and waits until the
// process ends.
[[noreturn]] void wait_for_end();

// The start gate. Threads that start_detached starts after close_start_gate
// wait there, without spinning, until open_start_gate lets them all go at
// once: then the launcher, busy starting them, does not compete for a
// processor with the workers it has already started, and settles the run
// with the workers that started before any runs. Where the gate cannot be
// closed, no thread starts until it is opened.
void close_start_gate();
void open_start_gate();

// Makes sure that Ctrl-C and SIGTERM end the process where the system would
// otherwise ignore them (as a container's first process); elsewhere leaves
// every signal at its default action. On Windows, the console's stop events
// end the process at once, as its default action would, but without waiting
// on the workers.
void install_stop_handlers();

// From now on, Ctrl-C and the other stop requests (those that the process
// was started ignoring stay ignored) call `last_words`, which must be
// async-signal-safe, with the status the process then ends with: `status`,
// or where that is 0, the one the stop itself gives (a shell's 128 + the
// signal's number). A status set once is not taken back by a 0.
void end_stops_with_status(int status, void (*last_words)(int status));

// Whether standard error is a terminal (on Windows, a console).
bool is_error_terminal();

// Writes `length` bytes of text to standard error at once; async-signal-safe
// on POSIX.
void write_error(const char* text, size_t length);

// Ends the process at once with `status`, whatever the other threads do.
[[noreturn]] void end_process(int status);

// A page of code made at run time (the sequences check's): read-write
// while it is written, execute-read while it runs, never both, so that a
// system that forbids code made at run time refuses it.
struct code_page {
    unsigned char* start;
    size_t bytes;
};

// Maps `bytes` (rounded up to whole pages), read-write. False where the
// system refuses.
bool make_code_page(code_page* page, size_t bytes);

// Makes it read-write again for the next code (not executable meanwhile).
bool open_code_page(const code_page& page);

// Makes it execute-read, with the instruction cache made to see the bytes
// just written where the architecture needs it.
bool seal_code_page(const code_page& page);

void free_code_page(code_page& page);

// What a contained trap was, the same on every system.
enum code_trap_kind : int {
    trap_none,
    trap_illegal,     // an undefined or privileged instruction
    trap_access,      // a load, a store or a fetch outside what is mapped
    trap_arithmetic,  // a divide error, an unmasked floating-point exception
    trap_alignment,   // a bus error, a misaligned operand
    trap_breakpoint,  // a breakpoint or a single step
};

// The calling thread's guard of a code page: a trap whose instruction lies
// in [start, start + bytes) resumes at `landing` with the stack pointer
// *resume_sp (the code wrote it there before anything could trap), its
// kind and its address noted here; a trap anywhere else takes the
// system's default action.
struct code_guard {
    const unsigned char* start;
    size_t bytes;
    const void* landing;
    const volatile std::uintptr_t* resume_sp;
    volatile int trap;                // code_trap_kind; the runner sets trap_none before each run
    volatile std::uintptr_t trap_at;  // the trapping instruction's address
};

// Installs the trap handlers for the process, once; false where the system
// or this architecture cannot contain a trap (the check is then refused).
bool contain_code_traps();

// Guards the calling thread's runs with `guard` from now on (null: none),
// with a stack of its own for the handler where the system takes one.
// False where the thread's handler stack could not be had.
bool guard_code_traps(code_guard* guard);
