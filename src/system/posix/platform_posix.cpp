// Thread start, stop signals, clocks and standard error on Linux and other
// POSIX systems.
#include "system/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <pthread.h>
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
static void (*volatile stop_words)() = nullptr;

static void end_by_signal(int number)
{
    if (stop_status != 0 && stop_words != nullptr)
        stop_words();
    _exit(stop_status != 0 ? stop_status : 128 + number);
}

static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

static void catch_stop_signal(int number)
{
    struct sigaction action = {};
    action.sa_handler = end_by_signal;
    sigemptyset(&action.sa_mask);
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

void end_stops_with_status(int status, void (*last_words)())
{
    stop_words = last_words;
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

void write_error(const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void end_process(int status)
{
    _exit(status);
}
