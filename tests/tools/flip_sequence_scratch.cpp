// Makes a real fault in the scratch of a running vecload's sequences: finds
// the frames its workers hand their sequences (tests/tools/sequence_frames.h)
// and flips one bit of a byte of a frame's scratch through /proc/PID/mem
// while the workers run on. The scratch holds a sequence's memory only from
// the runner's filling it to its copying it into the end state, so it flips
// TIMES times (1 by default), 0.2 ms apart, each time a byte further on, and
// the caller flips again until a line names one. With FRAME, only the
// frame of that place in the frames' order by address; else every frame.
// Usage: flip_sequence_scratch PID BIT [TIMES [FRAME]]
// Prints a line for each frame, "flipped bit BIT of the scratch of the frame
// at ADDRESS, TIMES times"; exits 1 when it found none, 3 when the memory
// may not be written.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "sequence_frames.h"

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s PID BIT [TIMES [FRAME]]\n", argv[0]);
        return 2;
    }
    const auto pid = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    const auto flip = static_cast<unsigned char>(1u << (std::strtol(argv[2], nullptr, 10) & 7));
    const long times = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1;
    std::vector<found_frame> frames = find_frames(pid);
    if (argc > 4) {
        const long frame = std::strtol(argv[4], nullptr, 10);
        if (frame < 0 || frame >= static_cast<long>(frames.size()))
            frames.clear();
        else
            frames = {frames[static_cast<size_t>(frame)]};
    }
    if (frames.empty()) {
        std::fprintf(stderr, "flip_sequence_scratch: no sequence frame in %d's memory\n", pid);
        return 1;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/mem", pid);
    const int memory = open(path, O_RDWR);
    if (memory < 0) {
        std::fprintf(stderr, "flip_sequence_scratch: cannot open %s: %s\n", path, std::strerror(errno));
        return errno == EACCES || errno == EPERM ? 3 : 1;
    }
    std::vector<long> flipped(frames.size());
    const timespec moment = {0, 200000};
    for (long time = 0; time < times; ++time) {
        // An odd step walks every byte of the scratch.
        const std::uint64_t offset = static_cast<std::uint64_t>(time) * 389 % sequence_scratch_bytes;
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto at = static_cast<off_t>(frames[i].scratch + offset);
            unsigned char byte = 0;
            if (pread(memory, &byte, 1, at) != 1)
                continue;
            byte ^= flip;
            flipped[i] += pwrite(memory, &byte, 1, at) == 1;
        }
        nanosleep(&moment, nullptr);
    }
    close(memory);
    long total = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        std::printf("flipped bit 0x%02x of the scratch of the frame at 0x%" PRIx64 ", %ld times\n", flip,
                    frames[i].address, flipped[i]);
        total += flipped[i];
    }
    return total > 0 ? 0 : 1;
}
