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
#include <sys/resource.h>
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
static bool start_gate_failed = false;  // it could not be closed: no thread starts until it is opened

void close_start_gate()
{
    start_gate_closed = pthread_rwlock_wrlock(&start_gate) == 0;
    start_gate_failed = !start_gate_closed;
}

void open_start_gate()
{
    if (start_gate_closed)
        pthread_rwlock_unlock(&start_gate);
    start_gate_closed = false;
    start_gate_failed = false;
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
    if (start_gate_failed)
        return false;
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

// The main thread's stack below which its worker runs on a thread of its
// own: the worker's, with room for the launch beneath it.
static const size_t main_stack_least = 4 * worker_stack_bytes;

bool is_main_stack_small(long long* kib)
{
    rlimit limit = {};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= main_stack_least)
        return false;
    *kib = static_cast<long long>(limit.rlim_cur >> 10);
    return true;
}

static const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void wait_for_end()
{
    // The kernel hands a signal for the process to a thread that does not
    // block it, so a stop's last words are written on a worker's stack.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int number : stop_signals)
        sigaddset(&stops, number);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    for (;;)
        pause();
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

bool write_output(const char* text, size_t length)
{
    return write_all(STDOUT_FILENO, text, length);
}

void guard_standard_files()
{
    for (int number = STDIN_FILENO; number <= STDERR_FILENO; ++number) {
        if (fcntl(number, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest number free is this one, as those below it are open.
        const int opened = open("/dev/null", number == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != number) {
            dup2(opened, number);
            close(opened);
        }
    }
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
    if (handle < 0) {
        file->error = errno;
        return record_cannot_open;
    }
    *file = {path, nullptr, nullptr, handle, 0};
    return record_fine;
}

record_problem open_record_file(const char* path, record_file* file)
{
    *file = {path, nullptr, nullptr, -1, 0};
    struct stat status;
    const bool found = stat(path, &status) == 0;
    if (!found && errno != ENOENT) {
        file->error = errno;
        return errno == ELOOP || errno == ENAMETOOLONG ? record_cannot_follow
               : errno == EACCES                       ? record_folder_closed
                                                       : record_no_folder;
    }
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
    if (target == nullptr) {
        file->error = errno;
        return record_cannot_follow;
    }
    const size_t length = std::strlen(target);
    char* temporary = static_cast<char*>(std::malloc(length + 32));
    if (temporary == nullptr) {
        file->error = errno;
        std::free(target);
        return record_folder_closed;
    }
    std::snprintf(temporary, length + 32, "%s.%ld.tmp", target, static_cast<long>(getpid()));
    const int handle = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (handle < 0) {
        file->error = errno;
        const record_problem problem = find_folder_problem(target);
        std::free(temporary);
        std::free(target);
        return problem;
    }
    *file = {path, target, temporary, handle, 0};
    return record_fine;
}

const char* name_system_error(int error)
{
    return error == 0 ? "" : std::strerror(error);
}

// Where `path` leads, from malloc: its links followed and its folder's
// name made whole; null where that cannot be told.
static char* find_place(const char* path)
{
    char* target = follow_links(path);
    if (target == nullptr)
        return nullptr;
    const char* slash = std::strrchr(target, '/');
    char* folder = slash == nullptr ? strdup(".") : strndup(target, slash == target ? 1 : slash - target);
    char* whole = folder ? realpath(folder, nullptr) : nullptr;
    char* place = whole ? join_path(whole, std::strlen(whole), slash ? slash + 1 : target) : nullptr;
    std::free(whole);
    std::free(folder);
    std::free(target);
    return place;
}

static bool read_status(const char* path, struct stat* status)
{
    return std::strcmp(path, "-") == 0 ? fstat(STDOUT_FILENO, status) == 0 : stat(path, status) == 0;
}

bool is_same_file(const char* first, const char* second)
{
    struct stat one, other;
    const bool has_one = read_status(first, &one), has_other = read_status(second, &other);
    // A character device (a terminal, the null device) takes each write as
    // it comes, and loses nothing of either.
    if (has_one && has_other)
        return one.st_dev == other.st_dev && one.st_ino == other.st_ino && !S_ISCHR(one.st_mode);
    if (has_one || has_other || std::strcmp(first, "-") == 0 || std::strcmp(second, "-") == 0)
        return false;
    char* place = find_place(first);
    char* other_place = find_place(second);
    const bool same = place && other_place && std::strcmp(place, other_place) == 0;
    std::free(place);
    std::free(other_place);
    return same;
}

// A reader that has gone makes the write fail, not the process die: the
// signal stays held, and pending, on the calling thread.
static void hold_pipe_signal()
{
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
}

bool write_into_file(const record_file& file, const char* text, size_t length)
{
    hold_pipe_signal();
    return write_all(static_cast<int>(file.handle), text, length);
}

bool finish_record_file(record_file& file, const char* text, size_t length)
{
    const int handle = static_cast<int>(file.handle);
    if (file.temporary == nullptr) {
        const bool written = write_into_file(file, text, length);
        return close(handle) == 0 && written;
    }
    bool written = write_all(handle, text, length);
    written = fsync(handle) == 0 && written;
    written = close(handle) == 0 && written;
    if (written && rename(file.temporary, file.target) == 0)
        return true;
    file.error = errno;
    unlink(file.temporary);
    return false;
}

bool replace_file(const char* path, const char* temporary, const char* text, size_t length)
{
    // Never through a link someone else left under its name.
    const int handle = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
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
