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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// A worker needs its checks' states (check_row.h's most_check_state_bytes)
// and a finding or two of stack. The default one comes from RLIMIT_STACK
// (8 MiB, often more), which for 16 workers per processor would map
// gigabytes, more than a 32-bit process has; this leaves a wide margin for
// the thread start and a signal frame. AddressSanitizer runs its own
// code on the thread's stack, and needs more.
#ifdef __SANITIZE_ADDRESS__
static const size_t worker_stack_bytes = size_t{1} << 20;
#else
static const size_t worker_stack_bytes = size_t{128} << 10;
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

// What a path's status says it is.
static path_kind find_path_kind(const struct stat& status)
{
    if (S_ISREG(status.st_mode))
        return path_file;
    if (S_ISDIR(status.st_mode))
        return path_folder;
    if (S_ISBLK(status.st_mode))
        return path_block_device;
    return path_stream;
}

// `folder` and `name` joined, from malloc.
static char* join_path(const char* folder, size_t folder_length, const char* name)
{
    const size_t length = folder_length + 1 + std::strlen(name);
    char* path = static_cast<char*>(std::malloc(length + 1));
    if (path)
        std::snprintf(path, length + 1, "%.*s/%s", static_cast<int>(folder_length), folder, name);
    return path;
}

// The name that `path`'s links lead to, from malloc: itself where it is no
// link; a link's target taken from the link's own folder. Null where they
// loop or cannot be read.
static char* follow_links(const char* path)
{
    char* at = strdup(path);
    for (int hop = 0; at != nullptr && hop < 40; ++hop) {
        struct stat status;
        if (lstat(at, &status) != 0 || !S_ISLNK(status.st_mode))
            return at;
        char link[PATH_MAX];
        const ssize_t length = readlink(at, link, sizeof link - 1);
        if (length <= 0)
            break;
        link[length] = '\0';
        const char* slash = std::strrchr(at, '/');
        char* next = link[0] == '/' || slash == nullptr ? strdup(link) : join_path(at, slash - at, link);
        std::free(at);
        at = next;
    }
    std::free(at);
    return nullptr;
}

// Why no temporary file could be made beside `target`: its folder is
// missing, or there and closed to new files.
static record_problem find_folder_problem(const char* target)
{
    const char* slash = std::strrchr(target, '/');
    struct stat status;
    if (slash == nullptr)
        return stat(".", &status) == 0 ? record_folder_closed : record_no_folder;
    char* folder = strndup(target, slash == target ? 1 : static_cast<size_t>(slash - target));
    const bool there = folder != nullptr && stat(folder, &status) == 0 && S_ISDIR(status.st_mode);
    std::free(folder);
    return there ? record_folder_closed : record_no_folder;
}

// A Unix socket's listener, connected to; -1 where none answers.
static int connect_socket(const char* path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);
    const int handle = socket(AF_UNIX, SOCK_STREAM, 0);
    if (handle < 0)
        return -1;
    fcntl(handle, F_SETFD, FD_CLOEXEC);
    if (connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(handle);
        return -1;
    }
    return handle;
}

static record_problem open_stream(const char* path, const struct stat& status, record_file* file)
{
    const int handle = S_ISSOCK(status.st_mode) ? connect_socket(path) : open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return record_cannot_open;
    *file = {path, nullptr, nullptr, handle};
    return record_fine;
}

record_problem open_record_file(const char* path, record_file* file)
{
    struct stat status;
    const bool found = stat(path, &status) == 0;
    if (!found && errno != ENOENT)
        return errno == ELOOP || errno == ENAMETOOLONG ? record_cannot_follow
               : errno == EACCES                       ? record_folder_closed
                                                       : record_no_folder;
    switch (choose_record_way(found ? find_path_kind(status) : path_missing)) {
    case way_write_into:
        return open_stream(path, status, file);
    case way_refuse:
        return S_ISDIR(status.st_mode) ? record_is_folder : record_is_block_device;
    case way_replace:
        break;
    }
    // Beside the link's target, so that the rename replaces the file and
    // not the link, and stays within one file system; a name of its own
    // (the process's number), made new, never an old file or link of that
    // name.
    char* target = follow_links(path);
    if (target == nullptr)
        return record_cannot_follow;
    const size_t length = std::strlen(target);
    char* temporary = static_cast<char*>(std::malloc(length + 32));
    if (temporary == nullptr) {
        std::free(target);
        return record_folder_closed;
    }
    std::snprintf(temporary, length + 32, "%s.%ld.tmp", target, static_cast<long>(getpid()));
    const int handle = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (handle < 0) {
        const record_problem problem = find_folder_problem(target);
        std::free(temporary);
        std::free(target);
        return problem;
    }
    *file = {path, target, temporary, handle};
    return record_fine;
}

bool finish_record_file(record_file& file, const char* text, size_t length)
{
    const int handle = static_cast<int>(file.handle);
    if (file.temporary == nullptr) {
        // A reader that has gone makes the write fail, not the process die:
        // the process ends after this, with the pending signal still held.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        const bool written = write_all(handle, text, length);
        return close(handle) == 0 && written;
    }
    bool written = write_all(handle, text, length);
    written = fsync(handle) == 0 && written;
    written = close(handle) == 0 && written;
    if (written && rename(file.temporary, file.target) == 0)
        return true;
    unlink(file.temporary);
    return false;
}

bool replace_file(const char* path, const char* temporary, const char* text, size_t length)
{
    const int handle = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (handle < 0)
        return false;
    bool written = write_all(handle, text, length);
    written = close(handle) == 0 && written;
    if (written && rename(temporary, path) == 0)
        return true;
    unlink(temporary);
    return false;
}

void end_process(int status)
{
    _exit(status);
}
