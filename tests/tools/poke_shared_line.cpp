// Makes a real fault in the lines a running vecload's workers share: stops
// one of its threads with ptrace, finds the shared lines in its memory by
// their values (each slot of the first two lines whole for its place, as
// only those lines hold), changes one value there with PTRACE_POKEDATA, and
// lets the thread go. The other workers go on as they were.
// Usage: poke_shared_line TID slot LINE SLOT BIT    flips a bit of a slot
//        poke_shared_line TID counter ADD           adds to the shared counter
//        poke_shared_line TID record WORD BIT       flips a bit of the guarded record
// Prints where it changed what; exits 1 when it could not, 3 when ptrace is
// not allowed. The target may be a 32-bit or 64-bit Linux process, or a
// Windows one under wine: the lines' layout is the same in all, but for
// the record's words, which follow its 32-bit lock at 4 or 8 bytes.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "checks/coherence_lines.h"
#include "process_memory.h"

namespace {

constexpr size_t line_bytes = 64, lines_bytes = shared_line_count * line_bytes;
// From the lines' start: the counter's line, then two more and the record's.
constexpr size_t counter_offset = lines_bytes, record_offset = lines_bytes + 3 * line_bytes;
// Then the message boxes, a line each: the flag, then the words.
constexpr size_t boxes_offset = record_offset + line_bytes, group_bytes = boxes_offset + most_sharers * line_bytes;

std::uint64_t load_word(const unsigned char* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Whether the lines of a group start at `at` (with room for all of them
// after it): each slot of lines 0 and 1 whole and named for its owner, and
// the first word of the first message whole for its place. A sharer's own
// copy of the values it last saw (coherence_sharer::seen) has the lines'
// layout, but not what follows them.
bool holds_lines(const unsigned char* at)
{
    const shared_value message = decode_shared_value(load_word(at + boxes_offset + 8), find_message_place(0, 0));
    if (!message.whole || message.owner != 0)
        return false;
    for (int line = 0; line < 2; ++line)
        for (int slot = 0; slot < most_sharers; ++slot) {
            const int place = find_slot_place(line, slot);
            const size_t offset = static_cast<size_t>(line) * line_bytes + static_cast<size_t>(slot) * 8;
            const shared_value value = decode_shared_value(load_word(at + offset), place);
            if (!value.whole || value.owner != slot)
                return false;
        }
    return true;
}

// The address of the first group's lines in the process's writable memory,
// or 0; the chunks overlap by a group's whole, so that none is missed.
std::uint64_t find_lines(pid_t tid)
{
    std::uint64_t lines = 0;
    walk_writable_memory(tid, 2 * group_bytes, [&lines](std::uint64_t at, const unsigned char* bytes, size_t count) {
        for (size_t offset = (64 - at % 64) % 64; offset + group_bytes <= count; offset += 64)
            if (holds_lines(bytes + offset)) {
                lines = at + offset;
                return true;
            }
        return false;
    });
    return lines;
}

int read_number(const char* text)
{
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// Where the record's words begin: after the lock, at 4 or 8 bytes, where
// the first word is whole for its place; looked at again for a while, as a
// holder may be writing it.
std::uint64_t find_record_words(pid_t tid, std::uint64_t lines)
{
    for (int tries = 0; tries < 1000; ++tries) {
        for (const int skip : {8, 4}) {
            std::uint64_t word = 0;
            if (peek(tid, lines + record_offset + skip, &word) && decode_shared_value(word, find_record_place(0)).whole)
                return lines + record_offset + skip;
        }
        usleep(1000);
    }
    return 0;
}

// What the arguments ask to change: its address, and the new value made
// from the old.
bool change_value(pid_t tid, std::uint64_t lines, int argc, char** argv)
{
    const char* what = argv[2];
    std::uint64_t address = 0, mask = 0, add = 0;
    if (std::strcmp(what, "slot") == 0 && argc == 6) {
        const int line = read_number(argv[3]), slot = read_number(argv[4]);
        if (line < 0 || line >= shared_line_count || slot < 0 || slot >= most_sharers)
            return false;
        address = lines + static_cast<std::uint64_t>(line) * line_bytes + static_cast<std::uint64_t>(slot) * 8;
        mask = std::uint64_t{1} << (read_number(argv[5]) & 63);
    } else if (std::strcmp(what, "counter") == 0 && argc == 4) {
        address = lines + counter_offset;
        add = static_cast<std::uint64_t>(read_number(argv[3]));
    } else if (std::strcmp(what, "record") == 0 && argc == 5) {
        const int word = read_number(argv[3]);
        const std::uint64_t words = find_record_words(tid, lines);
        if (words == 0 || word < 0 || word >= record_words) {
            std::fprintf(stderr, "poke_shared_line: the record's words are not where they should be\n");
            return false;
        }
        address = words + static_cast<std::uint64_t>(word) * 8;
        mask = std::uint64_t{1} << (read_number(argv[4]) & 63);
    } else {
        return false;
    }
    std::uint64_t old = 0;
    if (!peek(tid, address, &old) || !poke(tid, address, (old ^ mask) + add))
        return false;
    const std::uint64_t changed = (old ^ mask) + add;
    std::printf("changed %s at 0x%" PRIx64 " from 0x%016" PRIx64 " to 0x%016" PRIx64 "\n", what, address, old, changed);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TID slot LINE SLOT BIT | counter ADD | record WORD BIT\n", argv[0]);
        return 2;
    }
    const pid_t tid = static_cast<pid_t>(read_number(argv[1]));
    long pending = 0;
    if (const int stopped = stop_thread("poke_shared_line", tid, &pending))
        return stopped;
    const std::uint64_t lines = find_lines(tid);
    bool done = false;
    if (lines == 0)
        std::fprintf(stderr, "poke_shared_line: no shared lines in %d's memory\n", tid);
    else if (!(done = change_value(tid, lines, argc, argv)))
        std::fprintf(stderr, "poke_shared_line: could not change %s\n", argv[2]);
    ptrace(PTRACE_DETACH, tid, nullptr, pending);
    return done ? 0 : 1;
}
