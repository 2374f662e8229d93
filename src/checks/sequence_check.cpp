#include "checks/sequence_check.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "checks/check_table.h"
#include "common/aligned_room.h"
#include "common/json_text.h"
#include "common/seed_mix.h"
#include "placement/processor_set.h"
#include "system/standard_error.h"
#include "units/instruction_groups.h"

namespace {

enum {
    body_instructions = 125,  // a sequence's, as long as a run takes about a tenth of a microsecond
    board_indices = 64,       // the sequences of each period that every worker takes first, posted on the board
    most_models = 8,
    word_name_bytes = 24,
};

// Every worker takes the same indices in each period (the first from
// period × period_stride), so that the end states of the first ones meet
// on the board whatever each worker's pace.
constexpr long long period_ns = 100000000;
constexpr std::uint64_t period_stride = std::uint64_t{1} << 24;
// A turn's time at the sequences, beside a stretch of a hundred
// microseconds or more.
constexpr long long turn_ns = 100000;

// The first wrong sequence, for the record: its bytes, snapshot and both end states.
struct kept_sequence {
    std::uint64_t index;
    processor_number found_on, due_on;
    int length;
    std::uint8_t code[most_sequence_bytes];
    sequence_state snapshot;
    sequence_end found, due;
};

struct {
    const char* refusal;
    bool refusal_known;
    std::uint64_t seed;
    long long epoch_ns;
    sequence_options options;
    template_table templates;
    int words;
    char word_names[most_state_words][word_name_bytes];
    int* model_of;  // each set position's model
    int model_count;
    int model_processors[most_models];
    board_slot* board;  // board_indices a model
    kept_sequence* kept;
    std::atomic<int> kept_state;  // 0: none; 1: being written; 2: written
    std::atomic<unsigned long long> sequences, runs, crossed, traps, failed, unsettled;
    // The first sequence a trap ended, which the record names.
    std::atomic<int> trapped_state;  // 0: none; 1: being written; 2: written
    std::uint64_t trapped_index;
    int trapped_kind, trapped_instruction;
    const char* trapped_mnemonic;
} plan = {};

// What a worker has beside its room: its runner, the snapshot, the end
// states of the runs and what a retest needs of the last failure.
struct sequence_work {
    sequence_state snapshot;
    sequence_end failed_due;
    sequence_end ends[3];
    board_post posted;
    std::uint64_t failed_index, failed_code_hash;
    std::uint64_t indices[sequence_batch];
    std::uint64_t code_hashes[sequence_batch];
    sequence_runner runner;
    int made, next;
};

struct sequence_room {
    sequence_work* work;  // null: there was no room, or the page was refused
    long long period;
    std::uint64_t next;  // the next index's place in the period
    bool failed;         // a sequence failed in this turn
};

bool is_same(processor_number first, processor_number second)
{
    return first.number == second.number && first.group == second.group;
}

// The worker's thread's runs from now on with its code page's guard.
void enter_runner(const void* entry, sequence_frame* frame)
{
    enter_code_sequence(entry, frame);
}

const char* find_mnemonic(const code_sequence& sequence, int instruction)
{
    if (instruction < 0 || instruction >= sequence.instruction_count || plan.templates.count == 0)
        return nullptr;
    const int row = sequence.templates[instruction];
    return row < plan.templates.count ? plan.templates.templates[row].mnemonic : nullptr;
}

// The fault of `found` against `due`, named by the sequence's instruction
// nearest it: the trapping one, else the body's last, which ends every
// register's and byte's last change.
sequence_fault name_fault(const code_sequence& sequence, std::uint64_t index, const sequence_end& found,
                          const sequence_end& due, bool code_differs)
{
    sequence_fault fault = {};
    fault.seed = plan.seed;
    fault.index = index;
    fault.difference = find_sequence_difference(found, due);
    fault.code_differs = code_differs;
    const int at = fault.difference.at;
    fault.name =
        fault.difference.place == place_word && at >= 0 && at < most_state_words ? plan.word_names[at] : "scratch";
    fault.instruction = fault.difference.place == place_trap && at >= 0 ? at : sequence.instruction_count - 1;
    fault.mnemonic = find_mnemonic(sequence, fault.instruction);
    return fault;
}

void keep_sequence(const code_sequence& sequence, std::uint64_t index, const sequence_state& snapshot,
                   const sequence_end& found, const sequence_end& due, processor_number found_on,
                   processor_number due_on)
{
    int none = 0;
    if (!plan.kept || !plan.kept_state.compare_exchange_strong(none, 1))
        return;
    kept_sequence& kept = *plan.kept;
    kept.index = index;
    kept.found_on = found_on;
    kept.due_on = due_on;
    kept.length = sequence.length;
    std::memcpy(kept.code, sequence.bytes, static_cast<std::size_t>(sequence.length));
    kept.snapshot = snapshot;
    kept.found = found;
    kept.due = due;
    plan.kept_state.store(2, std::memory_order_release);
}

// A wrong end state of sequence `index`, told by the one path: blamed on
// `found_on`, or unsettled between `found_on` and `due_on`; named by its
// instructions where the worker has them (`sequence`, null for one it no
// longer has), and kept for the retests where it is blamed.
void report_sequence(check_worker& worker, sequence_room& room, const code_sequence* sequence, std::uint64_t code_hash,
                     std::uint64_t index, const sequence_end& found, const sequence_end& due, processor_number found_on,
                     processor_number due_on, bool unsettled, bool code_differs)
{
    sequence_work& work = *room.work;
    (unsettled ? plan.unsettled : plan.failed).fetch_add(1, std::memory_order_relaxed);
    if (sequence)
        keep_sequence(*sequence, index, work.snapshot, found, due, found_on, due_on);
    if (!unsettled) {
        room.failed = true;
        work.failed_index = index;
        work.failed_due = due;
        work.failed_code_hash = code_hash;
    }
    static const code_sequence none = {};
    finding found_fault =
        describe_sequence_fault(name_fault(sequence ? *sequence : none, index, found, due, code_differs), found_on,
                                due_on, found_on, unsettled);
    worker.report(worker, found_fault, &sequences_part);
}

// The hash of an end state's values, not of the room between them.
std::uint64_t hash_end(const sequence_end& end)
{
    const std::uint64_t trap =
        static_cast<std::uint64_t>(end.trap) << 32 | static_cast<std::uint32_t>(end.trap_instruction);
    return hash_sequence_bytes(&end.state, sizeof end.state) ^ mix_seed(trap, 0);
}

bool take_slot(board_slot& slot)
{
    for (int tries = 0; tries < 256; ++tries) {
        int free = 0;
        if (slot.lock.load(std::memory_order_relaxed) == 0 &&
            slot.lock.compare_exchange_weak(free, 1, std::memory_order_acquire))
            return true;
    }
    return false;
}

// The end state of sequence `which` posted on the board and voted on with
// the other processors' of its model; `mine` is this processor's.
void post_sequence_end(check_worker& worker, sequence_room& room, int which, processor_number here)
{
    sequence_work& work = *room.work;
    const processor_places set = find_processor_places();
    const int position = set.count > 0 ? find_processor_position(here) : -1;
    const std::uint64_t index = work.indices[which];
    const std::uint64_t place = index % period_stride;
    if (position < 0 || position >= set.count || place >= board_indices || !plan.board)
        return;
    const int model = plan.model_of[position];
    board_slot& slot = plan.board[model * board_indices + static_cast<int>(place)];
    const sequence_end& end = work.ends[0];
    const sequence_post mine = {position, work.code_hashes[which], hash_end(end)};
    if (!take_slot(slot))
        return;
    board_post& posted = work.posted;
    post_on_board(slot, index, mine, end, here, plan.model_processors[model], posted);
    slot.lock.store(0, std::memory_order_release);
    if (posted.left)
        report_sequence(worker, room, nullptr, 0, posted.left_index, posted.left_found, posted.left_due,
                        posted.left_found_on, posted.left_due_on, true, false);
    if (!posted.compared)
        return;
    plan.crossed.fetch_add(posted.earlier > 0 ? 1 : 0, std::memory_order_relaxed);
    const code_sequence* sequence = &work.runner.sequences[which];
    switch (posted.vote.settling) {
    case sequence_mine_odd:
    case sequence_unsettled:
        report_sequence(worker, room, sequence, posted.due_code, index, posted.found, posted.due, here, posted.other,
                        posted.vote.settling == sequence_unsettled, posted.code_differs);
        break;
    case sequence_earlier_odd:
        // The retests on the odd processor run it against this one's end
        // state and code.
        report_sequence(worker, room, sequence, posted.due_code, index, posted.found, posted.due, posted.other, here,
                        false, posted.code_differs);
        break;
    default:
        break;
    }
}

// Sequence `which`'s runs on this processor, each from its snapshot, each
// end state against the first's; where one differs, a third run tells
// which of the two was odd. Returns false where the runs differed.
bool run_and_compare(sequence_work& work, int which, int* odd_run)
{
    run_sequence(work.runner, which, work.snapshot, work.ends[0]);
    for (int run = 1; run < sequence_runs; ++run) {
        run_sequence(work.runner, which, work.snapshot, work.ends[1]);
        if (are_ends_alike(work.ends[1], work.ends[0]))
            continue;
        run_sequence(work.runner, which, work.snapshot, work.ends[2]);
        *odd_run = are_ends_alike(work.ends[2], work.ends[1]) ? 0 : run;
        return false;
    }
    return true;
}

// The next batch of sequences made into the code page: this period's next
// indices.
bool make_batch(sequence_room& room)
{
    sequence_work& work = *room.work;
    const long long period = (read_clock_ns() - plan.epoch_ns) / period_ns;
    if (period != room.period) {
        room.period = period;
        room.next = 0;
    }
    for (int i = 0; i < sequence_batch; ++i) {
        work.indices[i] = static_cast<std::uint64_t>(period) * period_stride + room.next++ % period_stride;
        code_sequence& sequence = work.runner.sequences[i];
        make_code_sequence(plan.seed, work.indices[i], plan.options, sequence);
        work.code_hashes[i] = hash_sequence_bytes(sequence.bytes, static_cast<std::size_t>(sequence.length));
    }
    work.made = work.next = 0;
    if (!load_sequences(work.runner, sequence_batch))
        return false;
    work.made = sequence_batch;
    return true;
}

void note_trap(const code_sequence& sequence, std::uint64_t index, const sequence_end& end)
{
    plan.traps.fetch_add(1, std::memory_order_relaxed);
    int none = 0;
    if (!plan.trapped_state.compare_exchange_strong(none, 1))
        return;
    plan.trapped_index = index;
    plan.trapped_kind = end.trap;
    plan.trapped_instruction = end.trap_instruction;
    plan.trapped_mnemonic = find_mnemonic(sequence, end.trap_instruction);
    plan.trapped_state.store(2, std::memory_order_release);
}

void check_sequence(check_worker& worker, sequence_room& room, int which)
{
    sequence_work& work = *room.work;
    make_sequence_snapshot(plan.seed, work.indices[which], work.snapshot);
    const processor_number before = find_processor();
    int odd_run = -1;
    const bool alike = run_and_compare(work, which, &odd_run);
    const processor_number after = find_processor();
    count_worker_checks(worker, after, 1);
    plan.sequences.fetch_add(1, std::memory_order_relaxed);
    plan.runs.fetch_add(sequence_runs, std::memory_order_relaxed);
    if (work.ends[0].trap != trap_none)
        note_trap(work.runner.sequences[which], work.indices[which], work.ends[0]);
    if (!alike) {
        // Both runs were this processor's (or the two it ran on): the odd
        // one against the two that agreed.
        const sequence_end found = odd_run == 0 ? work.ends[0] : work.ends[1];
        const sequence_end due = odd_run == 0 ? work.ends[1] : work.ends[0];
        report_sequence(worker, room, &work.runner.sequences[which], work.code_hashes[which], work.indices[which],
                        found, due, before, after, false, false);
        return;
    }
    if (is_same(before, after))
        post_sequence_end(worker, room, which, after);
}

const char* refuse_sequences(const check_launch&)
{
    if (plan.refusal_known)
        return plan.refusal;
    plan.refusal_known = true;
    code_page page = {};
    if (find_sequence_templates().count == 0)
        plan.refusal = "needs instructions made at run time, which this build does not make";
    else if (!contain_code_traps())
        plan.refusal = "needs traps contained, which this build cannot do on this system";
    else if (!make_code_page(&page, most_sequence_bytes) || !seal_code_page(page))
        plan.refusal = "needs code made at run time, which this system forbids";
    free_code_page(page);
    return plan.refusal;
}

// Each set position's model, read bound to it in turn, and how many
// processors each model has; the board; the names of the state's words.
bool plan_sequences(const check_launch& launch)
{
    plan.seed = launch.seed;
    plan.epoch_ns = read_clock_ns();
    plan.templates = find_sequence_templates();
    plan.options.instructions = body_instructions;
    plan.options.features = launch.facts.bits;
    plan.words = count_state_words();
    for (int word = 0; word < plan.words && word < most_state_words; ++word)
        name_state_word(word, plan.word_names[word], word_name_bytes);
    const processor_places set = find_processor_places();
    const int positions = set.count > 0 ? set.count : 1;
    plan.model_of = static_cast<int*>(std::calloc(static_cast<std::size_t>(positions), sizeof(int)));
    thread_binding was = {};
    const bool bound = read_thread_binding(&was);
    std::uint64_t signatures[most_models] = {};
    for (int position = 0; position < set.count && plan.model_of; ++position) {
        pin_thread(set.places[position].processor);
        const std::uint64_t signature = read_model_signature();
        int model = 0;
        while (model < plan.model_count && signatures[model] != signature)
            ++model;
        if (model == plan.model_count && plan.model_count < most_models)
            signatures[plan.model_count++] = signature;
        model = model < most_models ? model : most_models - 1;
        plan.model_of[position] = model;
        ++plan.model_processors[model];
    }
    if (bound)
        restore_thread_binding(was);
    if (plan.model_count == 0)
        plan.model_count = 1;
    plan.board =
        make_aligned_array<board_slot>(std::size_t{board_indices} * static_cast<std::size_t>(plan.model_count));
    plan.kept = make_aligned_array<kept_sequence>(1);
    if (!plan.model_of || !plan.board || !plan.kept) {
        tell_user("vecload: there is no room for the sequences check's board\n");
        return false;
    }
    return true;
}

void start_sequences(void* raw, check_worker&)
{
    auto& room = *static_cast<sequence_room*>(raw);
    room = {};
    room.period = -1;
    // On the heap: the sequences and their states take more than the
    // worker's room on its stack.
    sequence_work* work = make_aligned_array<sequence_work>(1);
    if (work && make_sequence_runner(work->runner))
        room.work = work;
}

void take_sequence_turn(void* raw, check_worker& worker)
{
    auto& room = *static_cast<sequence_room*>(raw);
    room.failed = false;
    if (!room.work)
        return;
    const long long until = read_clock_ns() + turn_ns;
    do {
        if (room.work->next == room.work->made && !make_batch(room))
            return;
        check_sequence(worker, room, room.work->next++);
    } while (read_clock_ns() < until && !room.failed);
}

// The failed sequence made again from its seed and index, and run where
// the worker is now, against the end state that was due: 1 where a run or
// its code differed. The batch it was made in is given up.
int retest_sequences(void* raw, check_worker&)
{
    auto& room = *static_cast<sequence_room*>(raw);
    if (!room.work || !room.failed)
        return -1;
    sequence_work& work = *room.work;
    code_sequence& sequence = work.runner.sequences[0];
    make_code_sequence(plan.seed, work.failed_index, plan.options, sequence);
    work.indices[0] = work.failed_index;
    work.made = work.next = 0;
    const std::uint64_t code_hash = hash_sequence_bytes(sequence.bytes, static_cast<std::size_t>(sequence.length));
    if (!load_sequences(work.runner, 1))
        return -1;
    make_sequence_snapshot(plan.seed, work.failed_index, work.snapshot);
    int wrong = code_hash != work.failed_code_hash ? 1 : 0;
    for (int run = 0; run < sequence_runs && wrong == 0; ++run) {
        run_sequence(work.runner, 0, work.snapshot, work.ends[0]);
        wrong = are_ends_alike(work.ends[0], work.failed_due) ? 0 : 1;
    }
    return wrong;
}

void append_hex_bytes(line_buffer& line, const std::uint8_t* bytes, int count)
{
    static const char digits[] = "0123456789abcdef";
    append(line, "\"");
    for (int i = 0; i < count; ++i) {
        const char pair[3] = {digits[bytes[i] >> 4], digits[bytes[i] & 15], 0};
        append(line, pair);
    }
    append(line, "\"");
}

// A state's words and scratch, after `"key":{`, its object left open.
void append_state_fields(line_buffer& line, const char* key, const sequence_state& state)
{
    append_key(line, key);
    append(line, "{\"words\":[");
    for (int word = 0; word < plan.words && word < most_state_words; ++word) {
        append(line, word > 0 ? ",\"" : "\"");
        append_hex(line, state.words[word], 16);
        append(line, "\"");
    }
    append(line, "]");
    append_key(line, "scratch");
    append_hex_bytes(line, state.scratch, sequence_scratch_bytes);
}

void append_end(line_buffer& line, const char* key, const sequence_end& end)
{
    append_state_fields(line, key, end.state);
    append_key(line, "trap");
    append_json_string(line, name_trap_kind(end.trap));
    append_key(line, "trap_instruction");
    if (end.trap_instruction < 0)
        append(line, "-1");
    else
        append_count(line, end.trap_instruction);
    append(line, "}");
}

// The sequences' counts, and the first wrong one whole: its bytes, its
// snapshot and both end states, which --seed and its index make again.
void append_sequences_part(line_buffer& line, const part_reading&)
{
    append(line, "\"templates\":");
    append_count(line, plan.templates.count);
    append_key(line, "instructions");
    append_count(line, plan.options.instructions);
    append_key(line, "runs_each");
    append_count(line, sequence_runs);
    append_key(line, "sequences");
    append_decimal(line, plan.sequences.load(std::memory_order_relaxed));
    append_key(line, "runs");
    append_decimal(line, plan.runs.load(std::memory_order_relaxed));
    append_key(line, "compared_across");
    append_decimal(line, plan.crossed.load(std::memory_order_relaxed));
    append_key(line, "traps");
    append_decimal(line, plan.traps.load(std::memory_order_relaxed));
    append_key(line, "first_trap");
    if (plan.trapped_state.load(std::memory_order_acquire) == 2) {
        append(line, "{\"index\":");
        append_decimal(line, plan.trapped_index);
        append_key(line, "trap");
        append_json_string(line, name_trap_kind(plan.trapped_kind));
        append_key(line, "instruction");
        append_count(line, plan.trapped_instruction);
        append_key(line, "mnemonic");
        append_text_or_null(line, plan.trapped_mnemonic);
        append(line, "}");
    } else {
        append(line, "null");
    }
    append_key(line, "failed");
    append_decimal(line, plan.failed.load(std::memory_order_relaxed));
    append_key(line, "unsettled");
    append_decimal(line, plan.unsettled.load(std::memory_order_relaxed));
    append_key(line, "kept");
    if (plan.kept_state.load(std::memory_order_acquire) != 2) {
        append(line, "null");
        return;
    }
    const kept_sequence& kept = *plan.kept;
    append(line, "{\"seed\":\"0x");
    append_hex(line, plan.seed, 16);
    append(line, "\"");
    append_key(line, "index");
    append_decimal(line, kept.index);
    append_key(line, "processor");
    append_count(line, kept.found_on.number);
    append_key(line, "against");
    append_count(line, kept.due_on.number);
    append_key(line, "code");
    append_hex_bytes(line, kept.code, kept.length);
    append_state_fields(line, "snapshot", kept.snapshot);
    append(line, "}");
    append_end(line, "found", kept.found);
    append_end(line, "due", kept.due);
    append(line, "}");
}

}  // namespace

unsigned long long count_sequence_runs()
{
    return plan.runs.load(std::memory_order_relaxed);
}

void mask_sequence_end(const code_sequence& sequence, int count, sequence_end& end)
{
    for (int word = 0; word < most_state_words; ++word)
        end.state.words[word] = word < count ? end.state.words[word] & sequence.compared[word] : 0;
}

bool make_sequence_runner(sequence_runner& runner)
{
    runner.sequences = make_aligned_array<code_sequence>(sequence_batch);
    runner.frame = make_aligned_array<sequence_frame>(1);
    if (!runner.sequences || !runner.frame ||
        !make_code_page(&runner.page, std::size_t{most_sequence_bytes} * sequence_batch))
        return false;
    runner.guard = {runner.page.start, runner.page.bytes, nullptr, &runner.frame->resume_sp, trap_none, 0};
    return contain_code_traps() && guard_code_traps(&runner.guard);
}

bool load_sequences(sequence_runner& runner, int count)
{
    if (!open_code_page(runner.page))
        return false;
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        const code_sequence& sequence = runner.sequences[i];
        const auto length = static_cast<std::size_t>(sequence.length);
        runner.offsets[i] = static_cast<int>(at);
        std::memcpy(runner.page.start + at, sequence.bytes, length);
        at = (at + length + 63) / 64 * 64;
    }
    return seal_code_page(runner.page);
}

void run_sequence(sequence_runner& runner, int which, const sequence_state& snapshot, sequence_end& end)
{
    const code_sequence& sequence = runner.sequences[which];
    const unsigned char* code = runner.page.start + runner.offsets[which];
    sequence_frame& frame = *runner.frame;
    frame.in = &snapshot;
    frame.out = &end.state;
    std::memcpy(frame.scratch, snapshot.scratch, sizeof frame.scratch);
    runner.guard.landing = code + sequence.landing;
    runner.guard.trap = trap_none;
    enter_runner(code + sequence.entry, &frame);
    end.trap = runner.guard.trap;
    end.trap_instruction = -1;
    if (end.trap != trap_none) {
        // The registers of a run that a trap ended are not compared: the
        // landing stores what it was left.
        end.trap_instruction = find_body_instruction(
            sequence, static_cast<long long>(runner.guard.trap_at - reinterpret_cast<std::uintptr_t>(code)));
        std::memset(end.state.words, 0, sizeof end.state.words);
    } else {
        mask_sequence_end(sequence, plan.words > 0 ? plan.words : count_state_words(), end);
    }
    std::memcpy(end.state.scratch, frame.scratch, sizeof end.state.scratch);
}

const record_part sequences_part = {
    "sequences", append_sequences_part, nullptr,
    // The kept sequence: its bytes and three states in hexadecimal.
    2 * std::size_t{most_sequence_bytes} +
        3 * (18 * std::size_t{most_state_words} + 2 * std::size_t{sequence_scratch_bytes} + 96)};

const check_row sequences_row = {
    .name = "sequences",
    .help = "random instruction sequences, compared across processors",
    .one_check = "a sequence run 8 times from one snapshot",
    .refuse = refuse_sequences,
    .plan = plan_sequences,
    .state_bytes = sizeof(sequence_room),
    .start = start_sequences,
    .timing = turn_by_share,
    .share = 0.05,
    .take_turn = take_sequence_turn,
    .retest = retest_sequences,
    .part = &sequences_part,
};
