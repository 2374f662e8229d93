// Cache lines that a group of workers share, and the checks that they make
// on them in turn: that each value a worker puts there arrives whole and in
// order at the others. What moves between processors is the point, so the
// lines are written and read with the atomic operations that move them (the
// locked add and compare-exchange on x86, their load-acquire/store-release
// or LSE forms on ARM), and every check holds however the sharers are
// scheduled: one preempted in the middle of its round, or many on one
// processor, makes the others skip what waits for it, never fail.
#pragma once

#include <atomic>
#include <cstdint>

// Sharers a group has at most: one 8-byte slot each in every shared line.
constexpr int most_sharers = 8;
constexpr int shared_line_count = 16;
// The words of the guarded record and of a message, beside their lock and
// flag in one line.
constexpr int record_words = 7;
// What a sharer adds to the shared counter in each of its rounds.
constexpr int counter_adds = 8;
// The processor a value names where the writer's place is not known.
constexpr int unknown_sharing_processor = 0xfff;

struct alignas(64) shared_line {
    std::atomic<std::uint64_t> slots[most_sharers];
};
struct alignas(64) shared_count {
    std::atomic<std::uint64_t> value;
};
struct alignas(64) guarded_record {
    std::atomic<std::uint32_t> lock;  // 0 free, else the holder plus 1
    std::uint64_t words[record_words];
};
struct alignas(64) message_box {
    std::atomic<std::uint64_t> flag;  // twice the message's number, plus 1 while it is written
    std::atomic<std::uint64_t> payload[record_words];
};

// What a group shares: its lines, the counter and the gate of its rounds
// (each on a line of its own), the guarded record, and one message box a
// sharer.
struct coherence_lines {
    shared_line lines[shared_line_count];
    shared_count counter;
    shared_count added;    // sharers' rounds of adds that have ended
    shared_count checked;  // counter rounds checked: the next round opens
    guarded_record record;
    message_box boxes[most_sharers];
    int sharers;
};

// Sets `shared` for `sharers` sharers (2 to most_sharers) before any takes
// its round.
void clear_coherence_lines(coherence_lines& shared, int sharers);

enum coherence_check : int { check_slot, check_counter, check_lock, check_message };

// The check's name as the wrong-result line gives it: "slot".
const char* name_coherence_check(coherence_check check);

// A value as the lines hold it: who wrote it, on which processor (its
// position in the processor set), in which of its rounds, and whether its
// check digits say it is whole for the place it was found in.
struct shared_value {
    int owner;
    int processor;
    std::uint32_t round;
    bool whole;
};

// The 64 bits of a value that sharer `owner` on `processor` writes in
// `round` to `place` (a slot, a record's word or a message's word, each
// numbered apart): 8 bits of owner, 12 of processor, 32 of round, and 12
// check bits, the rest modulo a prime, so that any one bit changed, or a
// value moved to another place, is seen.
std::uint64_t encode_shared_value(int owner, int processor, std::uint32_t round, int place);
shared_value decode_shared_value(std::uint64_t bits, int place);

// The place numbers of the three sorts of word.
constexpr int find_slot_place(int line, int slot)
{
    return line * most_sharers + slot;
}
constexpr int find_record_place(int word)
{
    return shared_line_count * most_sharers + word;
}
constexpr int find_message_place(int box, int word)
{
    return shared_line_count * most_sharers + record_words + box * record_words + word;
}

// A wrong value that a sharer found: which check, where (the line and slot;
// the word for the record and a message, whose box is `line`), what it found
// and what was due.
struct coherence_fault {
    coherence_check check;
    int line;
    int slot;
    std::uint64_t found;
    std::uint64_t due;
};

// What one sharer keeps between its rounds, in its own memory.
struct coherence_sharer {
    coherence_lines* shared;
    int me;                                               // its slot in every line, and its box
    std::uint32_t round;                                  // of its last writes
    int written_on;                                       // the processor its last writes name
    std::uint64_t counter_rounds;                         // the counter's rounds it has added in
    std::uint64_t seen[shared_line_count][most_sharers];  // the value it last saw in each slot
    unsigned long long updates_seen;                      // others' values newer than it saw before
    unsigned long long counter_checks;                    // counter rounds it was the last of, and checked
    unsigned long long records_held;                      // times it held the record's lock
    unsigned long long messages_read;                     // others' messages read whole
};

// Sharer `me` of `shared`, before its first round.
coherence_sharer start_coherence_sharer(coherence_lines& shared, int me);

// One round of sharer `sharer`, on `processor` (its position in the set):
// writes its slots and reads every slot back, adds to the counter where the
// counter's round is open and checks it where its adds end that round,
// takes the record where its lock is free, writes its message and reads the
// others'. Returns how many wrong values it found, every one counted, the
// first `most` of them into `faults`; a wrong counter is set right again, so that one fault is told
// once.
int run_coherence_round(coherence_sharer& sharer, int processor, coherence_fault* faults, int most);
