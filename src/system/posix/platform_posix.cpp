// Thread start, stop signals, clocks, standard error and the record file
// on Linux and other POSIX systems.
#include "system/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

// A worker needs a few hundred bytes of stack. The default one comes from
// RLIMIT_STACK (8 MiB, often more), which for 16 workers per processor would
// map gigabytes, more than a 32-bit process has; this leaves a wide margin
// for the thread start and a signal frame. AddressSanitizer runs its own
// code on the thread's stack, and needs more.
#ifdef __SANITIZE_ADDRESS__
static const size_t worker_stack_bytes = size_t{1} << 20;
#else
static const size_t worker_stack_bytes = size_t{64} << 10;
#endif

// Held for writing by the launcher while it starts the workers; each new
// thread takes it for reading, so it sleeps until the launcher lets go, and
// all sleepers wake together. A read lock that fails (too many readers)
// does not hold the thread back.
static pthread_rwlock_t start_gate = PTHREAD_RWLOCK_INITIALIZER;
static bool start_gate_closed = false;

void close_start_gate()
{
    start_gate_closed = pthread_rwlock_wrlock(&start_gate) == 0;
}

void open_start_gate()
{
    if (start_gate_closed)
        pthread_rwlock_unlock(&start_gate);
    start_gate_closed = false;
}

static void* run_entry(void* start)
{
    const thread_start& what = *static_cast<const thread_start*>(start);
    if (pthread_rwlock_rdlock(&start_gate) == 0)
        pthread_rwlock_unlock(&start_gate);
    what.entry(what.argument);
    return nullptr;
}

bool start_detached(const thread_start& start)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Never below the system's minimum, which some systems size at run time.
    pthread_attr_setstacksize(&attributes, std::max<size_t>(worker_stack_bytes, PTHREAD_STACK_MIN));
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, run_entry, const_cast<thread_start*>(&start)) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// Set once a worker has computed a wrong result; until then a stop signal
// gives the status a shell or a container engine reports for death by it.
static volatile sig_atomic_t stop_status = 0;
static void (*volatile stop_words)(int) = nullptr;

static void end_by_signal(int number)
{
    const int status = stop_status != 0 ? stop_status : 128 + number;
    if (stop_words != nullptr)
        stop_words(status);
    if (stop_status == 0 && getpid() != 1) {
        // Dies by the signal itself, as it would have without the handler.
        signal(number, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, number);
        raise(number);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
    }
    _exit(status);
}

static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

static void catch_stop_signal(int number)
{
    struct sigaction action = {};
    action.sa_handler = end_by_signal;
    sigemptyset(&action.sa_mask);
    // One stop at a time: a second signal waits until the first has ended the process.
    for (const int other : stop_signals)
        sigaddset(&action.sa_mask, other);
    sigaction(number, &action, nullptr);
}

void install_stop_handlers()
{
    // The kernel drops every signal at its default action that is sent to
    // the first process of a PID namespace, so in a container Ctrl-C and
    // SIGTERM would do nothing. Elsewhere the default action stands.
    if (getpid() != 1)
        return;
    for (const int number : stop_signals)
        catch_stop_signal(number);
}

void end_stops_with_status(int status, void (*last_words)(int))
{
    stop_words = last_words;
    if (status != 0)
        stop_status = status;
    for (const int number : stop_signals) {
        // A signal ignored from the start (a background job's SIGINT) stays so.
        struct sigaction old;
        if (sigaction(number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            catch_stop_signal(number);
    }
}

long long read_clock_ms()
{
    return read_clock_ns() / 1000000;
}

static long long read_ns(clockid_t clock)
{
    timespec now = {};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

long long read_clock_ns()
{
    return read_ns(CLOCK_MONOTONIC);
}

long long read_thread_time_ns()
{
    return read_ns(CLOCK_THREAD_CPUTIME_ID);
}

void sleep_until_ns(long long clock_ns)
{
    timespec until = {};
    until.tv_sec = static_cast<time_t>(clock_ns / 1000000000);
    until.tv_nsec = static_cast<long>(clock_ns % 1000000000);
    // Woken early by a signal's handler, it sleeps on.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

bool is_error_terminal()
{
    return isatty(STDERR_FILENO) == 1;
}

// The whole text, in as many writes as it takes. False where one failed.
static bool write_all(int file, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(file, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

void write_error(const char* text, size_t length)
{
    write_all(STDERR_FILENO, text, length);
}

void write_output(const char* text, size_t length)
{
    write_all(STDOUT_FILENO, text, length);
}

bool open_record_file(const char* path, record_file* file)
{
    // A folder in the path's place could never be replaced by the file.
    struct stat status;
    if (stat(path, &status) == 0 && S_ISDIR(status.st_mode))
        return false;
    // Beside the path, so that the rename stays within one file system; a
    // name of its own (the process's number), made new, never an old file
    // or link of that name.
    const size_t length = std::strlen(path);
    char* temporary = static_cast<char*>(std::malloc(length + 32));
    if (!temporary)
        return false;
    std::snprintf(temporary, length + 32, "%s.%ld.tmp", path, static_cast<long>(getpid()));
    const int handle = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (handle < 0) {
        std::free(temporary);
        return false;
    }
    *file = {path, temporary, handle};
    return true;
}

bool finish_record_file(record_file& file, const char* text, size_t length)
{
    const int handle = static_cast<int>(file.handle);
    bool written = write_all(handle, text, length);
    written = fsync(handle) == 0 && written;
    written = close(handle) == 0 && written;
    if (written && rename(file.temporary, file.path) == 0)
        return true;
    unlink(file.temporary);
    return false;
}

void end_process(int status)
{
    _exit(status);
}

machine_name read_machine_name()
{
    machine_name name = {};
    struct utsname system = {};
    if (uname(&system) != 0)
        return name;
    std::snprintf(name.host, sizeof name.host, "%s", system.nodename);
    std::snprintf(name.kernel, sizeof name.kernel, "%s", system.release);
    return name;
}
