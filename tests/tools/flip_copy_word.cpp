// Makes a real fault in the buffers a running vecload's workers copy: stops
// one of its threads with ptrace, finds every buffer that holds a copy
// pattern (at least 64 words in a row, each the one before plus one odd
// step, as only those buffers hold), flips one bit of the word in the middle
// of each with PTRACE_POKEDATA, and lets the thread go.
// Usage: flip_copy_word TID BIT
// Prints a line for each word it changed, "flipped bit BIT at byte OFFSET of
// a pattern of BYTES bytes at ADDRESS"; exits 1 when it found none, 3 when
// ptrace is not allowed. Works on a 32-bit or 64-bit process, or the
// process of a Windows program under wine or of a guest under qemu.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "process_memory.h"

namespace {

constexpr size_t least_words = 64;

struct pattern_run {
    std::uint64_t address;
    size_t words;
};

std::uint64_t load_word(const unsigned char* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The runs of pattern words in the process's memory, each once: a run
// that goes on into the next chunk is the same run.
std::vector<pattern_run> find_patterns(pid_t tid)
{
    std::vector<pattern_run> runs;
    walk_writable_memory(tid, 8 * least_words, [&runs](std::uint64_t at, const unsigned char* bytes, size_t count) {
        for (size_t offset = (8 - at % 8) % 8; offset + 8 * least_words <= count;) {
            const std::uint64_t step = load_word(bytes + offset + 8) - load_word(bytes + offset);
            size_t words = 1;
            while (offset + 8 * (words + 1) <= count && (step & 1) != 0 &&
                   load_word(bytes + offset + 8 * words) - load_word(bytes + offset + 8 * (words - 1)) == step)
                ++words;
            if (words < least_words) {
                offset += 8;
                continue;
            }
            const std::uint64_t address = at + offset;
            if (!runs.empty() && runs.back().address < address &&
                address <= runs.back().address + 8 * runs.back().words)
                runs.back().words = (address - runs.back().address) / 8 + words;
            else
                runs.push_back({address, words});
            offset += 8 * words;
        }
        return false;
    });
    return runs;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TID BIT\n", argv[0]);
        return 2;
    }
    const auto tid = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    const int bit = static_cast<int>(std::strtol(argv[2], nullptr, 10)) & 63;
    long pending = 0;
    if (const int stopped = stop_thread("flip_copy_word", tid, &pending))
        return stopped;
    int flipped = 0;
    for (const pattern_run& run : find_patterns(tid)) {
        const size_t word = run.words / 2 + 1;
        const std::uint64_t address = run.address + 8 * word;
        std::uint64_t old = 0;
        if (!peek(tid, address, &old) || !poke(tid, address, old ^ std::uint64_t{1} << bit))
            continue;
        std::printf("flipped bit %d at byte %zu of a pattern of %zu bytes at 0x%" PRIx64 "\n", bit, 8 * word,
                    8 * run.words, run.address);
        ++flipped;
    }
    ptrace(PTRACE_DETACH, tid, nullptr, pending);
    if (flipped == 0)
        std::fprintf(stderr, "flip_copy_word: no copy pattern in %d's memory\n", tid);
    return flipped > 0 ? 0 : 1;
}
