#include "checks/coherence_lines.h"

namespace {

// A prime below 2^12: a change of one bit of the other 52 changes them by a
// power of two, which no prime but 2 divides, so the check bits no longer
// match.
constexpr std::uint64_t check_modulus = 4093;
// Places apart by one get check bits apart by this, coprime to the modulus.
constexpr std::uint64_t place_step = 977;

std::uint64_t find_check_bits(std::uint64_t upper, int place)
{
    return (upper + static_cast<std::uint64_t>(place) * place_step) % check_modulus;
}

// Whether `round` came before `seen`, as rounds wrap past 2^32.
bool is_older_round(std::uint32_t round, std::uint32_t seen)
{
    return static_cast<std::int32_t>(round - seen) < 0;
}

struct fault_list {
    coherence_fault* faults;
    int most;
    int count;
};

void add_fault(fault_list& list, const coherence_fault& fault)
{
    if (list.count < list.most)
        list.faults[list.count] = fault;
    ++list.count;
}

// Finds its own slot in every line as it left it, writes it anew, then
// reads each line's slots: its own must hold what it wrote, another's a
// whole value of that sharer no older than the last seen there. As no other
// sharer writes its slot, a change between two of its rounds is found by it
// if by no one else first.
void write_and_read_slots(coherence_sharer& sharer, int processor, fault_list& list)
{
    coherence_lines& shared = *sharer.shared;
    for (int line = 0; line < shared_line_count; ++line) {
        const int place = find_slot_place(line, sharer.me);
        const std::uint64_t found = shared.lines[line].slots[sharer.me].load(std::memory_order_relaxed);
        const std::uint64_t left = encode_shared_value(sharer.me, sharer.written_on, sharer.round, place);
        if (found != left)
            add_fault(list, {.check = check_slot, .line = line, .slot = sharer.me, .found = found, .due = left});
    }
    const std::uint32_t round = ++sharer.round;
    sharer.written_on = processor;
    for (int line = 0; line < shared_line_count; ++line)
        shared.lines[line].slots[sharer.me].store(
            encode_shared_value(sharer.me, processor, round, find_slot_place(line, sharer.me)),
            std::memory_order_release);
    for (int line = 0; line < shared_line_count; ++line) {
        for (int slot = 0; slot < shared.sharers; ++slot) {
            const int place = find_slot_place(line, slot);
            const std::uint64_t found = shared.lines[line].slots[slot].load(std::memory_order_acquire);
            if (slot == sharer.me) {
                const std::uint64_t due = encode_shared_value(sharer.me, processor, round, place);
                if (found != due)
                    add_fault(list, {.check = check_slot, .line = line, .slot = slot, .found = found, .due = due});
                continue;
            }
            const shared_value value = decode_shared_value(found, place);
            std::uint64_t& seen = sharer.seen[line][slot];
            // Due: the value last seen there, or a newer one of its owner's.
            if (!value.whole || value.owner != slot ||
                is_older_round(value.round, decode_shared_value(seen, place).round)) {
                add_fault(list, {.check = check_slot, .line = line, .slot = slot, .found = found, .due = seen});
                continue;
            }
            if (found != seen) {
                ++sharer.updates_seen;
                seen = found;
            }
        }
    }
}

// The counter's rounds open one at a time: every sharer adds its
// counter_adds, then counts its round as added; the one whose count ends
// the round, when no sharer is adding, finds the counter at every add of
// every round so far, and only then opens the next. A sharer whose round
// has not been checked yet skips the counter until it is.
void add_to_counter(coherence_sharer& sharer, fault_list& list)
{
    coherence_lines& shared = *sharer.shared;
    if (shared.checked.value.load(std::memory_order_acquire) != sharer.counter_rounds)
        return;
    for (int add = 0; add < counter_adds; ++add)
        shared.counter.value.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t rounds = ++sharer.counter_rounds;
    const std::uint64_t sharers = static_cast<std::uint64_t>(shared.sharers);
    if (shared.added.value.fetch_add(1, std::memory_order_acq_rel) + 1 != rounds * sharers)
        return;
    const std::uint64_t due = rounds * sharers * counter_adds;
    const std::uint64_t found = shared.counter.value.load(std::memory_order_relaxed);
    if (found != due) {
        add_fault(list, {.check = check_counter, .line = 0, .slot = 0, .found = found, .due = due});
        shared.counter.value.store(due, std::memory_order_relaxed);
    }
    ++sharer.counter_checks;
    shared.checked.value.store(rounds, std::memory_order_release);
}

// Where the record's lock is free, takes it, finds every word of the record
// from one holder's one write, writes its own and lets it go; where it is
// held, goes on, as waiting would wait on a holder that may be preempted.
void take_record(coherence_sharer& sharer, int processor, fault_list& list)
{
    guarded_record& record = sharer.shared->record;
    std::uint32_t free = 0;
    if (!record.lock.compare_exchange_strong(free, static_cast<std::uint32_t>(sharer.me) + 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
        return;
    ++sharer.records_held;
    // The holder is the one the first whole word names.
    shared_value holder = {0, unknown_sharing_processor, 0, false};
    for (int word = 0; word < record_words && !holder.whole; ++word)
        holder = decode_shared_value(record.words[word], find_record_place(word));
    for (int word = 0; word < record_words; ++word) {
        const std::uint64_t due =
            encode_shared_value(holder.owner, holder.processor, holder.round, find_record_place(word));
        if (record.words[word] != due)
            add_fault(list, {.check = check_lock, .line = 0, .slot = word, .found = record.words[word], .due = due});
    }
    for (int word = 0; word < record_words; ++word)
        record.words[word] = encode_shared_value(sharer.me, processor, sharer.round, find_record_place(word));
    record.lock.store(0, std::memory_order_release);
}

// Writes the sharer's next message, its flag odd while it writes and set
// with release order once the payload is in; then reads each other
// sharer's: a payload read after an even flag seen with acquire order, and
// still under that flag after, is the whole of that message.
void send_and_read_messages(coherence_sharer& sharer, int processor, fault_list& list)
{
    coherence_lines& shared = *sharer.shared;
    message_box& own = shared.boxes[sharer.me];
    const std::uint64_t flag = own.flag.load(std::memory_order_relaxed) + 2;
    own.flag.store(flag - 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const auto number = static_cast<std::uint32_t>(flag / 2);
    for (int word = 0; word < record_words; ++word)
        own.payload[word].store(encode_shared_value(sharer.me, processor, number, find_message_place(sharer.me, word)),
                                std::memory_order_relaxed);
    own.flag.store(flag, std::memory_order_release);
    for (int box = 0; box < shared.sharers; ++box) {
        if (box == sharer.me)
            continue;
        const message_box& other = shared.boxes[box];
        const std::uint64_t before = other.flag.load(std::memory_order_acquire);
        if (before % 2 != 0)
            continue;
        std::uint64_t words[record_words];
        for (int word = 0; word < record_words; ++word)
            words[word] = other.payload[word].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (other.flag.load(std::memory_order_relaxed) != before)
            continue;
        ++sharer.messages_read;
        for (int word = 0; word < record_words; ++word) {
            const int place = find_message_place(box, word);
            const shared_value value = decode_shared_value(words[word], place);
            const auto due_number = static_cast<std::uint32_t>(before / 2);
            if (!value.whole || value.owner != box || value.round != due_number) {
                add_fault(list, {.check = check_message,
                                 .line = box,
                                 .slot = word,
                                 .found = words[word],
                                 .due = encode_shared_value(box, value.processor, due_number, place)});
            }
        }
    }
}

}  // namespace

std::uint64_t encode_shared_value(int owner, int processor, std::uint32_t round, int place)
{
    const std::uint64_t upper =
        static_cast<std::uint64_t>(owner & 0xff) << 44 | static_cast<std::uint64_t>(processor & 0xfff) << 32 | round;
    return upper << 12 | find_check_bits(upper, place);
}

shared_value decode_shared_value(std::uint64_t bits, int place)
{
    const std::uint64_t upper = bits >> 12;
    return {static_cast<int>(upper >> 44), static_cast<int>(upper >> 32 & 0xfff), static_cast<std::uint32_t>(upper),
            (bits & 0xfff) == find_check_bits(upper, place)};
}

const char* name_coherence_check(coherence_check check)
{
    static const char* const names[] = {"slot", "counter", "lock", "message"};
    return names[check];
}

void clear_coherence_lines(coherence_lines& shared, int sharers)
{
    shared.sharers = sharers;
    for (int line = 0; line < shared_line_count; ++line)
        for (int slot = 0; slot < most_sharers; ++slot)
            shared.lines[line].slots[slot].store(
                encode_shared_value(slot, unknown_sharing_processor, 0, find_slot_place(line, slot)));
    shared.counter.value.store(0);
    shared.added.value.store(0);
    shared.checked.value.store(0);
    shared.record.lock.store(0);
    for (int word = 0; word < record_words; ++word)
        shared.record.words[word] = encode_shared_value(0, unknown_sharing_processor, 0, find_record_place(word));
    for (int box = 0; box < most_sharers; ++box) {
        shared.boxes[box].flag.store(0);
        for (int word = 0; word < record_words; ++word)
            shared.boxes[box].payload[word].store(
                encode_shared_value(box, unknown_sharing_processor, 0, find_message_place(box, word)));
    }
}

coherence_sharer start_coherence_sharer(coherence_lines& shared, int me)
{
    coherence_sharer sharer = {};
    sharer.shared = &shared;
    sharer.me = me;
    sharer.written_on = unknown_sharing_processor;
    // What clear_coherence_lines leaves in each slot.
    for (int line = 0; line < shared_line_count; ++line)
        for (int slot = 0; slot < most_sharers; ++slot)
            sharer.seen[line][slot] =
                encode_shared_value(slot, unknown_sharing_processor, 0, find_slot_place(line, slot));
    return sharer;
}

int run_coherence_round(coherence_sharer& sharer, int processor, coherence_fault* faults, int most)
{
    fault_list list = {faults, most, 0};
    write_and_read_slots(sharer, processor, list);
    add_to_counter(sharer, list);
    take_record(sharer, processor, list);
    send_and_read_messages(sharer, processor, list);
    return list.count;
}
