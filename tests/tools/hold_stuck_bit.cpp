// Makes a fault that stays: stops a thread with ptrace and flips one bit of
// every copy of the default chain's last constant, D, in the program's
// constants (read-only memory, which ptrace may still write), then lets it
// go. From then on every pass of the chain multiplies by a D that is not
// 1/C, so every stretch, and every retest of one, comes back wrong, on
// every worker, as a stuck bit in what the unit reads would.
// Usage: hold_stuck_bit TID LANE BIT     (BIT of lane LANE of D, 0 to 31)
// Prints how many copies it changed; exits 1 when it found none, 3 when
// ptrace is not allowed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "process_memory.h"
#include "stretch/default_chain.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: hold_stuck_bit TID LANE BIT\n");
        return 2;
    }
    const pid_t tid = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    const long lane = std::strtol(argv[2], nullptr, 10), bit = std::strtol(argv[3], nullptr, 10);
    if (lane < 0 || lane > 3 || bit < 0 || bit > 31) {
        std::fprintf(stderr, "hold_stuck_bit: LANE is 0 to 3, BIT 0 to 31\n");
        return 2;
    }
    unsigned char pattern[sizeof mul_d];
    std::memcpy(pattern, &mul_d, sizeof pattern);
    std::vector<std::uint64_t> found;
    walk_writable_memory(
        tid, sizeof pattern,
        [&](std::uint64_t address, const unsigned char* bytes, size_t count) {
            for (size_t at = 0; at + sizeof pattern <= count; at += 4)
                if (std::memcmp(bytes + at, pattern, sizeof pattern) == 0 &&
                    (found.empty() || found.back() != address + at))
                    found.push_back(address + at);
            return false;
        },
        true);
    if (found.empty()) {
        std::fprintf(stderr, "hold_stuck_bit: no copy of D in %d's constants\n", tid);
        return 1;
    }
    long pending = 0;
    const int stopped = stop_thread("hold_stuck_bit", tid, &pending);
    if (stopped != 0)
        return stopped;
    int changed = 0;
    for (const std::uint64_t address : found) {
        // The word of 8 bytes that holds the lane's 4.
        const std::uint64_t word_at = address + (static_cast<std::uint64_t>(lane) / 2) * 8;
        std::uint64_t word = 0;
        if (!peek(tid, word_at, &word))
            continue;
        word ^= std::uint64_t{1} << (bit + 32 * (lane % 2));
        changed += poke(tid, word_at, word) ? 1 : 0;
    }
    ptrace(PTRACE_DETACH, tid, nullptr, reinterpret_cast<void*>(pending));  // NOLINT(performance-no-int-to-ptr)
    std::printf("changed %d copies of D\n", changed);
    return changed > 0 ? 0 : 1;
}
