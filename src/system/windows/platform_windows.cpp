// Thread start, the console's stop events, clocks, standard error and the
// record file on Windows, through kernel32 and the msvcrt runtime.
#include "system/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <process.h>
#include <windows.h>

// Arguments reach main exactly as typed: the runtime must not expand "*" or
// "?" against the files of the current folder.
extern "C" {
int _dowildcard = 0;
}

// A manual-reset event, set once to release every waiting thread at once;
// null where it could not be made, and then no thread waits. It is never
// closed: a thread may still be on its way to wait on it.
static HANDLE start_gate = nullptr;
static bool start_gate_failed = false;  // it could not be closed: no thread starts until it is opened

void close_start_gate()
{
    start_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    start_gate_failed = start_gate == nullptr;
}

void open_start_gate()
{
    if (start_gate)
        SetEvent(start_gate);
    start_gate_failed = false;
}

static void run_entry(void* start)
{
    const thread_start& what = *static_cast<const thread_start*>(start);
    if (start_gate)
        WaitForSingleObject(start_gate, INFINITE);
    what.entry(what.argument);
}

bool start_detached(const thread_start& start)
{
    if (start_gate_failed)
        return false;
    // _beginthread's thread is detached: the runtime closes its handle itself.
    return _beginthread(run_entry, 0, const_cast<thread_start*>(&start)) != static_cast<uintptr_t>(-1);
}

bool is_main_stack_small(long long*)
{
    return false;
}

void wait_for_end()
{
    for (;;)
        Sleep(INFINITE);
}

static volatile LONG stop_status = 0;
static void (*volatile stop_words)(int) = nullptr;

// What the console's default action gives a process stopped by Ctrl-C.
static const DWORD control_c_exit = 0xC000013AUL;

// Every write is flushed as it is made, so nothing waits in a buffer, and
// the process is ended at once: ExitProcess (and the console's default
// action, which calls it) stops the busy workers one by one and then runs
// every library's detach under the loader's lock, and wine's, with tens of
// workers killed under it, now and then spins on that lock for ever.
[[noreturn]] static void end_at_once(DWORD status)
{
    TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status);  // only where the process could not end itself
}

// The console's handler runs on a thread of its own, not in a signal.
static BOOL WINAPI end_on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    const DWORD status = stop_status != 0 ? static_cast<DWORD>(stop_status) : control_c_exit;
    if (stop_words != nullptr)
        stop_words(static_cast<int>(status));
    end_at_once(status);
}

void install_stop_handlers()
{
    // Ctrl-C, Ctrl-Break and closing the console window.
    SetConsoleCtrlHandler(end_on_console_event, TRUE);
}

void end_stops_with_status(int status, void (*last_words)(int))
{
    stop_words = last_words;
    if (status != 0)
        InterlockedExchange(&stop_status, status);
}

long long read_clock_ms()
{
    return static_cast<long long>(GetTickCount64());
}

long long read_clock_ns()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    const long long whole = count.QuadPart / frequency.QuadPart;
    const long long part = count.QuadPart % frequency.QuadPart;
    return whole * 1000000000 + part * 1000000000 / frequency.QuadPart;
}

// User and kernel time in 100 ns units, as the system counts them.
static long long read_thread_times()
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user))
        return -1;
    const auto ticks = [](const FILETIME& time) {
        return static_cast<long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    };
    return (ticks(kernel) + ticks(user)) * 100;
}

// Whether the system counts a thread's time finely: Windows adds a whole
// clock tick (15.6 ms) at a time and wine 8 10 ms, too coarse for a period of
// 100 ms. Found once by spinning until the count has moved twice, for 50 ms
// at most.
static bool count_thread_time_finely()
{
    const long long begun = read_clock_ns();
    long long first = read_thread_times();
    if (first < 0)
        return false;
    long long moved = -1;
    while (read_clock_ns() - begun < 50000000) {
        const long long now = read_thread_times();
        if (now == first)
            continue;
        if (moved >= 0)
            return now - moved <= 1000000;
        moved = now;
        first = now;
    }
    return false;
}

// The cycles the calling thread has used, which Windows counts at every
// switch, to the cycle; 0 where the system does not count them (wine 8).
static unsigned long long read_thread_cycles()
{
    ULONG64 cycles = 0;
    return QueryThreadCycleTime(GetCurrentThread(), &cycles) ? cycles : 0;
}

// The thread's cycles per nanosecond of the performance counter, measured
// once: the fastest of five spins of 2 ms, as a switch away during one only
// makes it look slower. 0 where the cycle count does not move.
static double measure_cycle_rate()
{
    double fastest = 0;
    for (int spin = 0; spin < 5; ++spin) {
        const unsigned long long first = read_thread_cycles();
        const long long begun = read_clock_ns();
        long long now = begun;
        while (now - begun < 2000000)
            now = read_clock_ns();
        const unsigned long long last = read_thread_cycles();
        if (first == 0 || last <= first)
            return 0;
        const double rate = static_cast<double>(last - first) / static_cast<double>(now - begun);
        fastest = rate > fastest ? rate : fastest;
    }
    return fastest;
}

// The time the calling thread has spent in sleep_until_ns.
static thread_local long long slept_ns = 0;

long long read_thread_time_ns()
{
    // The thread's own cycles where the system counts them, at the rate
    // measured once; else its times where they are fine; else the clock less
    // the thread's sleeps stands in for them, and a worker that shares its
    // processor then keeps less than its share.
    static const double cycle_rate = measure_cycle_rate();
    if (cycle_rate > 0)
        return static_cast<long long>(static_cast<double>(read_thread_cycles()) / cycle_rate);
    static const bool fine = count_thread_time_finely();
    return fine ? read_thread_times() : read_clock_ns() - slept_ns;
}

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2
#endif

void sleep_until_ns(long long clock_ns)
{
    const long long begun = read_clock_ns();
    const long long left = clock_ns - begun;
    if (left <= 0)
        return;
    // A high-resolution timer where the system has one (Windows 10 1803 on),
    // else the ordinary kind, which wakes at the system's clock tick.
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!timer)
        timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    LARGE_INTEGER due;
    due.QuadPart = -(left / 100);  // relative, in 100 ns units
    if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
        WaitForSingleObject(timer, INFINITE);
    else
        Sleep(static_cast<DWORD>(left / 1000000));
    if (timer)
        CloseHandle(timer);
    slept_ns += read_clock_ns() - begun;
}

bool is_error_terminal()
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void write_error(const char* text, size_t length)
{
    // Through the runtime, which makes its line ends the console's.
    std::fwrite(text, 1, length, stderr);
    std::fflush(stderr);
}

bool write_output(const char* text, size_t length)
{
    const bool written = std::fwrite(text, 1, length, stdout) == length;
    return std::fflush(stdout) == 0 && written;
}

// Windows' files are handles, not the runtime's numbers: a closed standard
// handle is never taken by one of vecload's.
void guard_standard_files() {}

// Why the temporary file could not be made: its folder is missing, or there
// and closed to new files.
static record_problem find_folder_problem(DWORD error)
{
    return error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ? record_no_folder : record_folder_closed;
}

record_problem open_record_file(const char* path, record_file* file)
{
    *file = {path, nullptr, nullptr, 0, 0};
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return record_is_folder;
    // A console, NUL, a serial port or a pipe is written into as it is.
    const HANDLE existing = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(existing);
        if (choose_record_way(type == FILE_TYPE_DISK ? path_file : path_stream) == way_write_into) {
            *file = {path, nullptr, nullptr, reinterpret_cast<long long>(existing), 0};
            return record_fine;
        }
        CloseHandle(existing);
    }
    const size_t length = std::strlen(path);
    char* temporary = static_cast<char*>(std::malloc(length + 32));
    if (!temporary)
        return record_folder_closed;
    std::snprintf(temporary, length + 32, "%s.%lu.tmp", path, static_cast<unsigned long>(GetCurrentProcessId()));
    const HANDLE handle = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file->error = static_cast<int>(GetLastError());
        std::free(temporary);
        return find_folder_problem(static_cast<DWORD>(file->error));
    }
    *file = {path, path, temporary, reinterpret_cast<long long>(handle), 0};
    return record_fine;
}

const char* name_system_error(int error)
{
    static char words[256];
    words[0] = '\0';
    if (error == 0)
        return words;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(error), 0, words, sizeof words, nullptr);
    // Without its line end and full stop, as strerror's words are.
    while (length > 0 && (words[length - 1] == '\n' || words[length - 1] == '\r' || words[length - 1] == '.' ||
                          words[length - 1] == ' '))
        words[--length] = '\0';
    if (length == 0)
        std::snprintf(words, sizeof words, "error %d", error);
    return words;
}

bool is_same_file(const char* first, const char* second)
{
    // Standard output is no file of a name here.
    if (std::strcmp(first, "-") == 0 || std::strcmp(second, "-") == 0)
        return false;
    char one[MAX_PATH * 2], other[MAX_PATH * 2];
    const DWORD one_length = GetFullPathNameA(first, sizeof one, one, nullptr);
    const DWORD other_length = GetFullPathNameA(second, sizeof other, other, nullptr);
    return one_length > 0 && one_length < sizeof one && other_length > 0 && other_length < sizeof other &&
           lstrcmpiA(one, other) == 0;
}

bool write_into_file(const record_file& file, const char* text, size_t length)
{
    DWORD written = 0;
    return WriteFile(reinterpret_cast<HANDLE>(file.handle), text, static_cast<DWORD>(length), &written, nullptr) &&
           written == length;
}

bool finish_record_file(record_file& file, const char* text, size_t length)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
    DWORD written = 0;
    bool whole = WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr) && written == length;
    if (file.temporary == nullptr)
        return CloseHandle(handle) && whole;
    whole = FlushFileBuffers(handle) && whole;
    whole = CloseHandle(handle) && whole;
    if (whole && MoveFileExA(file.temporary, file.target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    file.error = static_cast<int>(GetLastError());
    DeleteFileA(file.temporary);
    return false;
}

bool replace_file(const char* path, const char* temporary, const char* text, size_t length)
{
    const HANDLE handle =
        CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool whole = WriteFile(handle, text, static_cast<DWORD>(length), &written, nullptr) && written == length;
    whole = CloseHandle(handle) && whole;
    if (whole && MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING))
        return true;
    DeleteFileA(temporary);
    return false;
}

void end_process(int status)
{
    end_at_once(static_cast<DWORD>(status));
}
