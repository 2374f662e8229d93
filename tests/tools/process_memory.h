// What the fault helpers share: stopping a thread of another process with
// ptrace, walking its memory, and reading and writing its words.
// Linux only; the target may be a 32-bit or 64-bit process, or the process
// that holds a Windows program under wine or a guest under qemu.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Stops thread `tid`; the signal it stopped to receive, to pass on as it
// goes, in `pending`. Returns 0, 3 where ptrace is not allowed, or 1.
inline int stop_thread(const char* helper, pid_t tid, long* pending)
{
    if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0 || ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "%s: cannot trace %d: %s\n", helper, tid, std::strerror(errno));
        return errno == EPERM ? 3 : 1;
    }
    int status = 0;
    if (waitpid(tid, &status, __WALL) != tid || !WIFSTOPPED(status)) {
        std::fprintf(stderr, "%s: %d did not stop\n", helper, tid);
        return 1;
    }
    *pending = status >> 16 == 0 && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
    return 0;
}

// Calls `look(address, bytes, count)` for the process's writable memory
// (with `read_only`, its memory that may be read and not written: the
// program's constants) in chunks that overlap by `overlap` bytes, until it
// returns true; false where it never did. Regions of gigabytes are
// reserved room (a sanitizer's shadow), not the heap or a stack, and are
// passed over.
template <typename look_at> bool walk_writable_memory(pid_t tid, size_t overlap, look_at look, bool read_only = false)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/maps", tid);
    FILE* maps = std::fopen(path, "r");
    std::snprintf(path, sizeof path, "/proc/%d/mem", tid);
    const int memory = open(path, O_RDONLY);
    bool found = false;
    char row[512];
    std::vector<unsigned char> room(1 << 22);
    while (maps && memory >= 0 && !found && std::fgets(row, sizeof row, maps)) {
        // "from-to perms ...", in hexadecimal.
        char* cursor = row;
        const unsigned long long from = std::strtoull(cursor, &cursor, 16);
        if (*cursor != '-')
            continue;
        const unsigned long long to = std::strtoull(cursor + 1, &cursor, 16);
        if (cursor[0] != ' ' || cursor[1] != 'r' || (cursor[2] == 'w') == read_only || to - from > 1ULL << 32)
            continue;
        const unsigned long long step = room.size() - overlap;
        for (unsigned long long at = from; at < to && !found; at += step) {
            const unsigned long long want = to - at < room.size() ? to - at : room.size();
            const ssize_t got = pread(memory, room.data(), want, static_cast<off_t>(at));
            if (got <= 0)
                break;
            found = look(at, room.data(), static_cast<size_t>(got));
        }
    }
    if (memory >= 0)
        close(memory);
    if (maps)
        std::fclose(maps);
    return found;
}

// A 64-bit word of the stopped process, in one or two longs.
inline bool peek(pid_t tid, std::uint64_t address, std::uint64_t* word)
{
    unsigned char bytes[8];
    for (size_t done = 0; done < sizeof bytes; done += sizeof(long)) {
        errno = 0;
        // ptrace takes the other process's address as a pointer.
        void* at = reinterpret_cast<void*>(address + done);  // NOLINT(performance-no-int-to-ptr)
        const long part = ptrace(PTRACE_PEEKDATA, tid, at, nullptr);
        if (errno != 0)
            return false;
        std::memcpy(bytes + done, &part, sizeof part);
    }
    std::memcpy(word, bytes, sizeof bytes);
    return true;
}

inline bool poke(pid_t tid, std::uint64_t address, std::uint64_t word)
{
    unsigned char bytes[8];
    std::memcpy(bytes, &word, sizeof bytes);
    for (size_t done = 0; done < sizeof bytes; done += sizeof(long)) {
        long part;
        std::memcpy(&part, bytes + done, sizeof part);
        // ptrace takes the address, and the word, as pointers.
        void* at = reinterpret_cast<void*>(address + done);  // NOLINT(performance-no-int-to-ptr)
        void* data = reinterpret_cast<void*>(part);          // NOLINT(performance-no-int-to-ptr)
        if (ptrace(PTRACE_POKEDATA, tid, at, data) != 0)
            return false;
    }
    return true;
}
