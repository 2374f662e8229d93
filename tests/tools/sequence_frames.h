// What the sequence helpers share: finding the frames a running vecload's
// workers hand their sequences (units/code_sequences.h's sequence_frame),
// and the pages that hold their code. Linux only; the target may be a 32-bit
// or 64-bit process, the process that holds a Windows program under wine,
// or a guest under qemu, whose user mode keeps the guest's addresses as its
// own where it can (else no frame is found).
//
// A frame is found by its layout, not by its address: on a 64-byte line, the
// snapshot's address and the end state's (each 64-byte aligned, unalike),
// then the stack pointer the entry stored (in memory the process may write),
// in words of the process's width; its own scratch on the next line, which
// the runner fills from the snapshot's and the body changes only where it
// stores: so most of its bytes are those of the snapshot's scratch, random
// bytes that no other memory beside a sequence_state holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "process_memory.h"
#include "units/code_sequences.h"

// A sequence_frame as the process holds it: where it lies, where its
// scratch lies, and the width of its pointers.
struct found_frame {
    std::uint64_t address;
    std::uint64_t scratch;
    int pointer_bytes;
};

// A mapping of the process: its range, whether it may be written or run,
// and whether a file or the kernel backs it (named) or nothing does.
struct mapping {
    std::uint64_t from, to;
    bool writable, executable, named;
};

inline std::vector<mapping> read_mappings(pid_t pid)
{
    std::vector<mapping> found;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/maps", pid);
    FILE* maps = std::fopen(path, "r");
    char row[512];
    while (maps && std::fgets(row, sizeof row, maps)) {
        // "from-to perms offset device inode   name"
        unsigned long long from = 0, to = 0, offset = 0, inode = 0;
        char perms[8] = {}, device[32] = {};
        int used = 0;
        if (std::sscanf(row, "%llx-%llx %7s %llx %31s %llu %n", &from, &to, perms, &offset, device, &inode, &used) < 6)
            continue;
        const char* name = row + used;
        found.push_back({from, to, perms[1] == 'w', perms[2] == 'x', inode != 0 || (*name != '\n' && *name != '\0')});
    }
    if (maps)
        std::fclose(maps);
    return found;
}

inline const mapping* find_mapping(const std::vector<mapping>& maps, std::uint64_t address)
{
    for (const mapping& one : maps)
        if (one.from <= address && address < one.to)
            return &one;
    return nullptr;
}

// The code pages a sequence may run in: executable memory that no file and
// no name backs (the kernel's vdso is named), as the check makes them.
inline bool holds_made_code(const std::vector<mapping>& maps, std::uint64_t address)
{
    const mapping* one = find_mapping(maps, address);
    return one != nullptr && one->executable && !one->writable && !one->named;
}

namespace sequence_frames_detail {

inline std::uint64_t load_word(const unsigned char* at, int bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, static_cast<size_t>(bytes));
    return word;
}

inline bool read_memory(int memory, std::uint64_t address, unsigned char* bytes, size_t count)
{
    return pread(memory, bytes, count, static_cast<off_t>(address)) == static_cast<ssize_t>(count);
}

}  // namespace sequence_frames_detail

// Whether the bytes of a frame's size at `bytes` hold a frame, of pointers
// of `*width` bytes; `memory` is the process's /proc/PID/mem.
inline bool is_frame(int memory, const std::vector<mapping>& maps, const unsigned char* bytes, int* width)
{
    using namespace sequence_frames_detail;
    unsigned char theirs[sequence_scratch_bytes];
    for (const int bytes_of : {8, 4}) {
        const std::uint64_t in = load_word(bytes, bytes_of), out = load_word(bytes + bytes_of, bytes_of);
        const std::uint64_t sp = load_word(bytes + 2 * bytes_of, bytes_of);
        if (in == 0 || out == 0 || in == out || in % 64 != 0 || out % 64 != 0)
            continue;
        const mapping* stack = find_mapping(maps, sp);
        if (stack == nullptr || !stack->writable || find_mapping(maps, in) == nullptr ||
            !read_memory(memory, in + offsetof(sequence_state, scratch), theirs, sizeof theirs))
            continue;
        // A snapshot's scratch is random: few bytes zero (an eighth at most;
        // 64-bit ARM's snapshot has more than one in 256), and most of the
        // 256 values among its bytes (memory of zeros, or of one pattern,
        // would match anything like it).
        const unsigned char* ours = bytes + offsetof(sequence_frame, scratch);
        size_t alike = 0, zeros = 0, values = 0;
        bool seen[256] = {};
        for (size_t i = 0; i < sizeof theirs; ++i) {
            alike += ours[i] == theirs[i];
            zeros += theirs[i] == 0;
            values += seen[theirs[i]] ? 0 : 1;
            seen[theirs[i]] = true;
        }
        // A quarter alike: a byte of random memory matches one in 256.
        if (alike * 4 >= sizeof theirs && zeros * 8 <= sizeof theirs && values >= 192) {
            *width = bytes_of;
            return true;
        }
    }
    return false;
}

constexpr size_t frame_bytes = offsetof(sequence_frame, scratch) + sequence_scratch_bytes;

// The frame at `address`, where one lies there.
inline bool read_frame_at(pid_t pid, const std::vector<mapping>& maps, std::uint64_t address, found_frame* frame)
{
    using namespace sequence_frames_detail;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/mem", pid);
    const int memory = open(path, O_RDONLY);
    unsigned char bytes[frame_bytes];
    int width = 0;
    const bool found = memory >= 0 && address % 64 == 0 && read_memory(memory, address, bytes, sizeof bytes) &&
                       is_frame(memory, maps, bytes, &width);
    if (memory >= 0)
        close(memory);
    if (found)
        *frame = {address, address + offsetof(sequence_frame, scratch), width};
    return found;
}

// Every frame in the process's writable memory, by address.
inline std::vector<found_frame> find_frames(pid_t pid)
{
    using namespace sequence_frames_detail;
    const std::vector<mapping> maps = read_mappings(pid);
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/mem", pid);
    const int memory = open(path, O_RDONLY);
    std::vector<found_frame> frames;
    if (memory < 0)
        return frames;
    walk_writable_memory(pid, frame_bytes, [&](std::uint64_t at, const unsigned char* bytes, size_t count) {
        for (size_t offset = (64 - at % 64) % 64; offset + frame_bytes <= count; offset += 64) {
            int width = 0;
            const std::uint64_t address = at + offset;
            if (is_frame(memory, maps, bytes + offset, &width) && (frames.empty() || frames.back().address != address))
                frames.push_back({address, address + offsetof(sequence_frame, scratch), width});
        }
        return false;
    });
    close(memory);
    std::sort(frames.begin(), frames.end(),
              [](const found_frame& a, const found_frame& b) { return a.address < b.address; });
    frames.erase(std::unique(frames.begin(), frames.end(),
                             [](const found_frame& a, const found_frame& b) { return a.address == b.address; }),
                 frames.end());
    return frames;
}
