// Makes a real fault in the results of a running vecload's groups of
// instructions: stops one of its threads with ptrace, finds each room of a
// round's results (after its mark, "vecload results!") and each chain a
// worker left for another ("vecload  chains!") that is in use, flips one
// bit of every result of each round (one word of each chain) through
// /proc/TID/mem while the thread runs on. A round's results live only
// between their making and their check, so a flip is often made where the
// next round writes over it: it flips TIMES times (1 by default), 0.2 ms
// apart, and the caller flips again until a line names one. With CHAIN, it
// flips only the chain in the box of worker CHAIN (the boxes lie in the
// workers' order, each on lines of its own), and no round's results, so
// that one worker's processor alone made a chain wrong.
// Usage: flip_round_value TID BIT [TIMES [CHAIN]]
// Prints a line for each word it changed, "flipped bit BIT of a round's
// results at ADDRESS" or "... of a chain at ADDRESS"; exits 1 when it found
// none, 3 when ptrace is not allowed. Works on a 32-bit or 64-bit process,
// or the process of a Windows program under wine or of a guest under qemu.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "process_memory.h"

namespace {

struct marked {
    std::uint64_t address;  // of the first word to flip
    int words;              // and how many
    std::uint64_t mark;     // where its mark is
    const char* what;
};

// The words past each mark to flip: a round's 64 results (after the mark
// and its seed), a chain's word at byte 64 (after the mark, its sequence,
// seed and maker, in its second block).
const struct {
    const char* mark;
    std::uint64_t offset;
    int words;
    const char* what;
} marks[] = {{"vecload results!", 16 + 8, 64, "a round's results"}, {"vecload  chains!", 64, 1, "a chain"}};

std::vector<marked> find_marks(pid_t tid, bool chains_alone)
{
    std::vector<marked> found;
    walk_writable_memory(tid, 16, [&](std::uint64_t at, const unsigned char* bytes, size_t count) {
        for (size_t offset = (8 - at % 8) % 8; offset + 16 <= count; offset += 8)
            for (const auto& mark : marks)
                if ((!chains_alone || mark.words == 1) && std::memcmp(bytes + offset, mark.mark, 16) == 0 &&
                    (found.empty() || found.back().address != at + offset + mark.offset))
                    found.push_back({at + offset + mark.offset, mark.words, at + offset, mark.what});
        return false;
    });
    return found;
}

// The chain boxes are one array, a box a worker in their order, each on
// lines of its own: worker `chain`'s is the `chain`-th of the marks that
// begin a line, by address.
std::vector<marked> find_worker_chain(std::vector<marked> chains, long chain)
{
    chains.erase(std::remove_if(chains.begin(), chains.end(), [](const marked& one) { return one.mark % 64 != 0; }),
                 chains.end());
    std::sort(chains.begin(), chains.end(), [](const marked& a, const marked& b) { return a.mark < b.mark; });
    if (chain < 0 || chain >= static_cast<long>(chains.size()))
        return {};
    return {chains[static_cast<size_t>(chain)]};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s TID BIT [TIMES [CHAIN]]\n", argv[0]);
        return 2;
    }
    const auto tid = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    const int bit = static_cast<int>(std::strtol(argv[2], nullptr, 10)) & 63;
    const long times = argc >= 4 ? std::strtol(argv[3], nullptr, 10) : 1;
    const bool one_chain = argc == 5;
    long pending = 0;
    if (const int stopped = stop_thread("flip_round_value", tid, &pending))
        return stopped;
    // Only the rooms in use: a round's seed (a chain's sequence) changes as
    // the workers run, where a copy of the mark that the program's image
    // holds, or a stack's leftover, does not.
    const std::vector<marked> candidates =
        one_chain ? find_worker_chain(find_marks(tid, true), std::strtol(argv[4], nullptr, 10))
                  : find_marks(tid, false);
    std::vector<std::uint64_t> before(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        peek(tid, candidates[i].mark + 16, &before[i]);
    ptrace(PTRACE_CONT, tid, nullptr, pending);
    pending = 0;
    usleep(200000);
    int status = 0;
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 || waitpid(tid, &status, __WALL) != tid)
        return 1;
    pending = status >> 16 == 0 && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
    std::vector<marked> found;
    for (size_t i = 0; i < candidates.size(); ++i) {
        std::uint64_t now = 0;
        if (peek(tid, candidates[i].mark + 16, &now) && now != before[i])
            found.push_back(candidates[i]);
    }
    ptrace(PTRACE_DETACH, tid, nullptr, pending);
    // Then while it runs: a stopped thread is stopped anywhere, but under
    // wine and qemu a stop almost never falls between a round's making and
    // its check, where a flip running beside it does.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/mem", tid);
    const int memory = open(path, O_RDWR);
    int flipped = 0;
    for (long time = 0; time < times && memory >= 0; ++time) {
        if (time > 0)
            usleep(200);
        for (const marked& one : found) {
            std::vector<std::uint64_t> words(static_cast<size_t>(one.words));
            const auto bytes = static_cast<ssize_t>(8 * words.size());
            if (pread(memory, words.data(), static_cast<size_t>(bytes), static_cast<off_t>(one.address)) != bytes)
                continue;
            for (std::uint64_t& word : words)
                word ^= std::uint64_t{1} << bit;
            if (pwrite(memory, words.data(), static_cast<size_t>(bytes), static_cast<off_t>(one.address)) != bytes)
                continue;
            if (time == 0)
                std::printf("flipped bit %d of %s at 0x%" PRIx64 "\n", bit, one.what, one.address);
            ++flipped;
        }
    }
    if (memory >= 0)
        close(memory);
    if (flipped == 0)
        std::fprintf(stderr, "flip_round_value: no round's results in %d's memory\n", tid);
    return flipped > 0 ? 0 : 1;
}
