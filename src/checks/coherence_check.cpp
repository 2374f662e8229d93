#include "checks/coherence_check.h"

#include <atomic>

#include "checks/check_schedule.h"
#include "checks/check_table.h"
#include "checks/coherence_turn.h"
#include "common/json_text.h"
#include "placement/processor_set.h"
#include "placement/worker_binding.h"
#include "report/coherence_blame.h"
#include "run/finding_report.h"
#include "run/processor_tally.h"
#include "system/standard_error.h"

namespace {

// The share of each worker's working time in a period that the check takes:
// the first tenth of it.
constexpr double coherence_window = 0.1;

// Under --each: the set's position of the processor on test, as its worker
// last took its turn there, for the partners to follow; -1 before.
std::atomic<int> position_on_test{-1};
bool each_planned = false;
sharing_groups told = {};  // as the launch planned them, for the record

// What a worker keeps for the check.
struct coherence_state {
    coherence_seats seats;       // the lines it shares with others
    unsigned long long updates;  // others' new values it has seen there
    int seated_at;               // under --each, the position its seats are for; -1: none yet
};

const char* refuse_coherence(const check_launch& launch)
{
    if (launch.set_count == 0)
        return "needs the processors vecload may use, which this system does not tell";
    if (launch.set_count < 2)
        return "shares lines between processors: it needs two or more, and vecload may use one";
    if (!launch.each && launch.workers < 2)
        return "shares lines between workers: it needs two or more, or --each";
    return nullptr;
}

bool plan_shared_lines(const check_launch& launch)
{
    each_planned = launch.each;
    if (plan_coherence(launch.workers, launch.each)) {
        told = find_sharing_groups();
        return true;
    }
    tell_user("vecload: there is no room for the lines the workers share\n");
    return false;
}

// Rounds at every seat in turn until worker.until_ns: a round at one
// seat's lines is a check, one that found a wrong value a failed check,
// counted and reported at once; the others are counted with what they saw
// at the end.
void run_coherence_rounds(check_worker& worker, coherence_state& state, processor_number processor)
{
    const int position = find_processor_position(processor);
    unsigned long long checked = 0, updates = 0;
    for (int seat = 0; seat < state.seats.count; ++seat)
        updates -= state.seats.sharers[seat].updates_seen;
    do {
        for (int seat = 0; seat < state.seats.count; ++seat) {
            coherence_sharer& sharer = state.seats.sharers[seat];
            coherence_fault faults[noted_wrong_values];
            const int found = run_coherence_round(sharer, position, faults, noted_wrong_values);
            if (found == 0) {
                ++checked;
                continue;
            }
            finding wrong = start_coherence_finding(processor);
            const char* distance = name_sharing_distance(state.seats.distances[seat]);
            for (int i = 0; i < found && i < noted_wrong_values; ++i) {
                const int writer = find_writer(faults[i], state.seats.positions[seat], sharer.shared->sharers);
                note_coherence_fault(wrong, faults[i], writer, distance);
                count_coherence_wrong(processor, writer);
            }
            // What the round found past those noted is counted all the same,
            // against the reader, as its writers are not known.
            for (int i = noted_wrong_values; i < found; ++i)
                count_coherence_wrong(processor, -1);
            wrong.count = found;
            count_worker_checks(worker, processor, 1);
            worker.report(worker, wrong, &coherence_part);
        }
    } while (read_clock_ns() < worker.until_ns);
    for (int seat = 0; seat < state.seats.count; ++seat)
        updates += state.seats.sharers[seat].updates_seen;
    state.updates += updates;
    if (worker.tally)
        find_word(*worker.tally, offsetof(worker_counts, updates))
            .store(static_cast<long long>(state.updates), std::memory_order_relaxed);
    count_worker_checks(worker, processor, checked);
    count_coherence_updates(processor, updates);
}

void start_coherence(void* room, check_worker& worker)
{
    auto& state = *static_cast<coherence_state*>(room);
    state.seats = take_coherence_seats(worker.number);
    // Under --each the seats follow the processor; -2: they never change.
    state.seated_at = each_planned ? -1 : -2;
}

// The check's row in the table, as the loop gives the workers' turns, for
// the partners' findings.
std::atomic<int> check_row_index{-1};

// Its rounds in the window; under --each at the lines of the processor it
// is on now, which its partners then follow.

void take_coherence_turn(void* room, check_worker& worker)
{
    auto& state = *static_cast<coherence_state*>(room);
    check_row_index.store(worker.check, std::memory_order_relaxed);
    const processor_number processor = find_processor();
    if (state.seated_at >= -1) {
        const int position = find_processor_position(processor);
        if (position != state.seated_at) {
            state.seats = take_each_seats(position);
            state.seated_at = position;
            position_on_test.store(position, std::memory_order_release);
        }
    }
    if (state.seats.count > 0)
        run_coherence_rounds(worker, state, processor);
}

// A partner's findings go the one path at once: it measures no clock.
void report_partner_finding(check_worker& worker, finding& found, const record_part* part)
{
    report_finding(found, part, check_row_index.load(std::memory_order_relaxed), worker.pacing, worker.tally);
}

// Under --each, a partner at one distance (`distance` points to a const
// sharing_distance): it follows the processor on test, bound to its
// partner there, and takes only the turns at their shared lines, asleep
// between them, so that the processor on test stays the one loaded.
[[noreturn]] void munch_partner(void* chosen)
{
    const auto distance = *static_cast<const sharing_distance*>(chosen);
    check_worker partner = {};
    partner.number = -1;
    partner.report = report_partner_finding;
    coherence_state state = {};
    state.seated_at = -2;
    int seated_at = -1;
    for (;;) {
        // At each period's start, where the worker on test takes its turn.
        const check_schedule& schedule = find_check_schedule();
        const long long into = read_clock_ns() - schedule.epoch_ns;
        sleep_until_ns(schedule.epoch_ns + (into / schedule.period_ns + 1) * schedule.period_ns);
        const int position = position_on_test.load(std::memory_order_acquire);
        if (position != seated_at) {
            const partner_seat seat = take_partner_seat(position, distance);
            state.seats = seat.seats;
            seated_at = position;
            if (seat.position >= 0)
                bind_worker(find_processor_places().places[seat.position].processor);
        }
        // Where its processor went offline, it takes no turn until it is back.
        if (state.seats.count == 0 || keep_worker_in_set())
            continue;
        const window_turn turn = plan_window_turn(schedule.period_ns, schedule.share, coherence_window,
                                                  read_clock_ns() - schedule.epoch_ns, -1, -1);
        if (turn.end_ns < 0)
            continue;
        partner.until_ns = schedule.epoch_ns + turn.end_ns;
        partner.check = check_row_index.load(std::memory_order_relaxed);  // stored before the position on test
        run_coherence_rounds(partner, state, find_processor());
    }
}

// Under --each: a partner thread for each distance the set has partners at.
void start_partners()
{
    if (!each_planned)
        return;
    static const sharing_distance distances[distance_count] = {distance_core, distance_cache, distance_package,
                                                               distance_machine};
    // Read by each partner as it starts: they last the run.
    static thread_start partners[distance_count];
    const unsigned wanted = find_partner_distances();
    for (int d = 0; d < distance_count; ++d) {
        partners[d] = {munch_partner, const_cast<sharing_distance*>(&distances[d])};
        if ((wanted & (1u << d)) == 0 || start_detached(partners[d]))
            continue;
        char room[96];
        line_buffer line = start_line(room, sizeof room);
        append(line, "vecload: the partner at ");
        append(line, name_sharing_distance(distances[d]));
        append(line, " distance could not be started");
        end_line(line);
        tell_user(room);
    }
}

// A processor of the set by its position, as a number; null where none.
void append_position(line_buffer& line, const processor_places& set, int position)
{
    if (position >= 0 && position < set.count)
        append_count(line, set.places[position].processor.number);
    else
        append(line, "null");
}

// Who shared lines at which distance, what was checked and seen, and whom
// the wrong values blame.
void append_coherence_part(line_buffer& line, const part_reading& reading)
{
    const processor_reading& processors = *reading.processors;
    const processor_places& set = processors.set;
    const sharing_groups& groups = *static_cast<const sharing_groups*>(reading.facts);
    append(line, "\"groups\":[");
    for (int g = 0; g < groups.count; ++g) {
        const sharing_group& group = groups.groups[g];
        append(line, g > 0 ? ",{\"distance\":" : "{\"distance\":");
        append_json_string(line, name_sharing_distance(group.distance));
        append_key(line, "processors");
        append(line, "[");
        for (int m = 0; m < group.count; ++m) {
            if (m > 0)
                append(line, ",");
            append_position(line, set, group.members[m]);
        }
        append(line, "]}");
    }
    append(line, "]");
    unsigned long long checks = 0, updates = 0;
    for (int i = 0; i <= set.count && processors.counts; ++i) {
        checks += read_checks_named(processors, i, coherence_row.name);
        updates += processors.counts[i].coherence_updates;
    }
    append_key(line, "checks");
    append_decimal(line, checks);
    append_key(line, "updates_seen");
    append_decimal(line, updates);
    const coherence_blame blame =
        set.count > 0 && processors.counts ? find_coherence_blame(processors) : coherence_blame{-1, -1};
    append_key(line, "blame");
    append(line, "{\"reader\":");
    append_position(line, set, blame.reader);
    append_key(line, "writer");
    append_position(line, set, blame.writer);
    append(line, "}");
}

}  // namespace

const record_part coherence_part = {"coherence", append_coherence_part, &told};

const check_row coherence_row = {
    .name = "coherence",
    .help = "cache lines shared between processors, at every distance",
    .one_check = "a round at one group's shared lines",
    .pinned = true,
    .refuse = refuse_coherence,
    .plan = plan_shared_lines,
    .begin = start_partners,
    .state_bytes = sizeof(coherence_state),
    .start = start_coherence,
    .timing = turn_in_window,
    .share = coherence_window,
    .take_turn = take_coherence_turn,
    .part = &coherence_part,
};

finding start_coherence_finding(processor_number reader)
{
    finding found = {};
    found.head.lead = "coherence ";
    found.head.lead_each = true;
    found.head.counted = "shared value";
    found.head.kind = kind_count;
    found.head.before = reader;
    found.head.after = reader;
    // Charged to the reader, as every check charges where it found; the
    // writer is named beside each value, and the blame of the run's wrong
    // values (coherence_blame) says whom they have in common.
    found.head.blamed = reader;
    return found;
}

void note_coherence_fault(finding& found, const coherence_fault& fault, int writer, const char* distance)
{
    const bool counter = fault.check == check_counter;
    // The line names the line and slot of a slot, the box and word of a
    // message, the word of the record, and for the counter the adds.
    const char* line_before = fault.check == check_slot ? "line " : fault.check == check_message ? "box " : nullptr;
    const char* slot_before = fault.check == check_slot ? "slot " : counter ? nullptr : "word ";
    wrong_value value = {};
    value.form = counter ? value_count : value_word;
    value.found = fault.found;
    value.due = fault.due;
    add_field(value, {.key = "check",
                      .before = "",
                      .after = " check",
                      .form = field_text,
                      .text = name_coherence_check(fault.check)});
    add_field(value, {.key = "line", .before = line_before, .number = fault.line});
    add_field(value, {.key = "slot", .before = slot_before, .number = fault.slot});
    if (counter)
        add_field(value, {.before = "the sharers' adds", .form = field_text, .text = ""});
    add_field(value,
              {.key = "writer", .before = counter ? nullptr : "value of ", .form = field_processor, .number = writer});
    add_field(value, {.key = "distance", .before = "", .after = " distance", .form = field_text, .text = distance});
    note_wrong_value(found, value);
}

int find_writer(const coherence_fault& fault, const int* positions, int sharers)
{
    switch (fault.check) {
    case check_slot:
        return fault.slot < sharers ? positions[fault.slot] : -1;
    case check_message:
        return fault.line < sharers ? positions[fault.line] : -1;
    case check_lock: {
        const shared_value holder = decode_shared_value(fault.due, find_record_place(fault.slot));
        return holder.processor == unknown_sharing_processor ? -1 : holder.processor;
    }
    case check_counter:
        break;
    }
    return -1;
}
