/*
 * Checks a group's values by agreement between processors of one model. At the launch plan_agreed
 * sorts the processors by signature, has each model's values made on one and compared with
 * another's, and keeps them as that model's reference. Workers then call take_agreed_slice, which
 * makes a run of inputs again and holds it against the reference of the model they run on;
 * retest_agreed_slice repeats such a run, and tell_launch_faults reports what the launch itself
 * found. plan_agreed must have succeeded first, since the others read its arrays; afterwards only
 * the plan's two atomics change here.
 */
#include "checks/agreed_vote.h"

#include <cstdlib>
#include <cstring>

#include "checks/round_finding.h"
#include "common/first_difference.h"
#include "common/json_text.h"
#include "placement/processor_set.h"
#include "run/processor_tally.h"

namespace {

// Values are compared as bytes, not as numbers, so 0 and -0, or two NaNs of different payload,
// count as unlike.
constexpr std::size_t value_bytes = value_words * sizeof(std::uint64_t);

processor_number find_position_processor(const processor_places& set, int position)
{
    // A position of -1 (no such processor) comes out as {-1, -1}. There is no upper check, so the
    // caller's position must lie below set.count.
    return set.count > 0 && position >= 0 ? set.places[position].processor : processor_number{-1, -1};
}

// The first of a value's words that differs from another's; its last where none does.
int find_first_wrong_word(const std::uint64_t* found, const std::uint64_t* due)
{
    // The byte offset divided by 8 gives the word: a difference at byte 11 lies in word 1. Equal
    // values give value_bytes, hence value_words, which the next line brings back to the last word
    // so that the index can be read.
    const auto word = static_cast<int>(find_first_difference(found, due, value_bytes) / sizeof(std::uint64_t));
    return word < value_words ? word : value_words - 1;
}

// Makes every agreed value on the set's processor at `position`; where the
// system tells no processors, on the launching thread.
void make_agreed_on(const processor_places& set, int position, const agreed_values& agreed, std::uint64_t* values)
{
    // The binding outlasts this call, so the thread stays on that processor until it is bound
    // elsewhere.
    if (set.count > 0)
        pin_thread(set.places[position].processor);
    agreed.make(0, agreed.count, values);
}

void note_launch_fault(agreed_plan& plan, int index, int first, int second, agreed_settling settling,
                       const std::uint64_t* first_words, const std::uint64_t* second_words)
{
    // Only the first launch_faults disagreements are kept for telling. Later ones are still
    // settled by plan_agreed, but leave no entry.
    if (plan.fault_count == launch_faults)
        return;
    const int word = find_first_wrong_word(first_words, second_words);
    plan.faults[plan.fault_count++] = {index, first, second, settling, first_words[word], second_words[word]};
}

int find_model(const agreed_plan& plan, processor_number processor)
{
    const processor_places set = find_processor_places();
    // With no processors told, plan_agreed made a single position, whose model is 0, so every
    // thread belongs to that one.
    if (set.count == 0)
        return 0;
    // One outside the set (where the system moved a worker before it is
    // bound back) has no model known.
    const int position = find_processor_position(processor);
    return position < 0 || position >= set.count ? -1 : plan.model_of[position];
}

finding describe_agreed_fault(const char* lead, const instruction_group& group, int index, std::uint64_t found_word,
                              std::uint64_t due_word, processor_number before, processor_number after)
{
    // The group's name call fills the fault in from the input's index first; the words found and
    // due are set after it, so they stand whatever it wrote there.
    round_fault fault = {};
    group.agreed->name(index, &fault);
    fault.found = found_word;
    fault.due = due_word;
    fault.wrong = 1;
    finding found = describe_round_fault(lead, group.name, fault, before, after);
    add_field(found.values[0], {.key = "input", .before = "input ", .number = index});
    return found;
}

// The first of `count` agreed values from input `from` that `made` gives
// unlike the model's, by its place in the slice; -1 where none.
int find_agreed_fault(const agreed_model& values, int from, int count, const std::uint64_t* made)
{
    // The slice is indexed from 0 but the model's arrays from the first input: with from = 8,
    // place 2 of the slice is compared with input 10, and skipped if input 10 is unsettled.
    for (int i = 0; i < count; ++i) {
        const std::uint64_t* mine = made + static_cast<std::size_t>(value_words) * i;
        const std::uint64_t* due = values.values + static_cast<std::size_t>(value_words) * (from + i);
        if (!values.unsettled[from + i] && std::memcmp(mine, due, value_bytes) != 0)
            return i;
    }
    return -1;
}

int count_slice(const agreed_values& agreed, int from)
{
    // The last slice may be short: were a slice 4 inputs and the count 10, from = 8 would give 2.
    // `from` must be below the count, or the result is no longer positive.
    return from + agreed_slice <= agreed.count ? agreed_slice : agreed.count - from;
}

}  // namespace

// Each model's values, made on its first processor and checked on its
// second; where they differ a third settles which was odd, and without one
// the input is left out of the run's checks. A processor alone in its model
// is checked against itself, and blamed where it gave two values.
bool plan_agreed(agreed_plan& plan, const instruction_group& group)
{
    plan.group = &group;
    const agreed_values& agreed = *group.agreed;
    const processor_places set = find_processor_places();
    const int positions = set.count > 0 ? set.count : 1;
    plan.model_of = static_cast<int*>(std::calloc(static_cast<size_t>(positions), sizeof(int)));
    // The first three positions met of each model: the maker, the checker and the settler, with -1
    // where the model has fewer.
    int seats[most_models][3] = {};
    for (int position = 0; position < positions && plan.model_of; ++position) {
        // The thread has to be on the processor before the signature is read, since the signature
        // is that of wherever the thread runs.
        if (set.count > 0)
            pin_thread(set.places[position].processor);
        const std::uint64_t signature = read_model_signature();
        int model = 0;
        while (model < plan.model_count && plan.models[model].signature != signature)
            ++model;
        if (model == plan.model_count) {
            if (model == most_models)
                model = most_models - 1;  // more models than a machine has: the last shares
            else
                plan.models[plan.model_count++] = {signature, nullptr, nullptr, position, -1};
            seats[model][0] = position;
            seats[model][1] = seats[model][2] = -1;
        } else if (seats[model][1] < 0) {
            seats[model][1] = position;
        } else if (seats[model][2] < 0) {
            seats[model][2] = position;
        }
        plan.model_of[position] = model;
    }
    const auto words = static_cast<size_t>(agreed.count) * value_words;
    auto* other = static_cast<std::uint64_t*>(std::malloc(words * sizeof(std::uint64_t)));
    auto* third = static_cast<std::uint64_t*>(std::malloc(words * sizeof(std::uint64_t)));
    // A failed allocation skips the loop below and is returned as false; freeing a null buffer
    // afterwards does nothing.
    bool made = plan.model_of && other && third;
    for (int m = 0; m < plan.model_count && made; ++m) {
        agreed_model& model = plan.models[m];
        model.values = static_cast<std::uint64_t*>(std::malloc(words * sizeof(std::uint64_t)));
        model.unsettled = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(agreed.count), 1));
        if (!model.values || !model.unsettled) {
            made = false;
            break;
        }
        // A model with one processor makes its values twice on it. checked_on then stays -1, which
        // tells such a model apart in the record.
        const int checker = seats[m][1] >= 0 ? seats[m][1] : seats[m][0];
        model.checked_on = seats[m][1];
        make_agreed_on(set, seats[m][0], agreed, model.values);
        make_agreed_on(set, checker, agreed, other);
        bool third_made = false;
        for (int i = 0; i < agreed.count; ++i) {
            std::uint64_t* mine = model.values + static_cast<std::size_t>(value_words) * i;
            std::uint64_t* theirs = other + static_cast<std::size_t>(value_words) * i;
            if (std::memcmp(mine, theirs, value_bytes) == 0)
                continue;
            // The third processor makes the whole set of values, and only at the model's first
            // disagreement; later inputs of the same model use that set again.
            if (seats[m][2] >= 0 && !third_made) {
                make_agreed_on(set, seats[m][2], agreed, third);
                third_made = true;
            }
            const std::uint64_t* settler = third_made ? third + static_cast<std::size_t>(value_words) * i : nullptr;
            // A lone processor has no third to ask, so settling would leave the input unsettled.
            // Calling the second odd instead keeps the first value as the reference and the input
            // in the checks.
            const agreed_settling settling =
                checker == seats[m][0] ? agreed_second_odd : settle_agreed_value(mine, theirs, settler);
            // Noted before the model's value may be overwritten below: after the copy both would
            // be equal and the differing words lost.
            note_launch_fault(plan, i, seats[m][0], checker, settling, mine, theirs);
            if (settling == agreed_first_odd)
                std::memcpy(mine, theirs, value_bytes);
            else if (settling == agreed_unsettled)
                model.unsettled[i] = 1;
        }
    }
    std::free(other);
    std::free(third);
    return made;
}

void tell_launch_faults(agreed_plan& plan, check_worker& worker, const char* lead, const record_part* part)
{
    // The exchange lets one worker through even when several arrive together, as only the first
    // gets false back. With no faults the flag is left alone.
    if (plan.fault_count == 0 || plan.faults_told.exchange(true))
        return;
    const processor_places set = find_processor_places();
    for (int i = 0; i < plan.fault_count; ++i) {
        const launch_fault& fault = plan.faults[i];
        finding found = describe_agreed_disagreement(lead, *plan.group, fault.index, fault.settling, fault.first_word,
                                                     fault.second_word, find_position_processor(set, fault.first),
                                                     find_position_processor(set, fault.second));
        worker.report(worker, found, part);
    }
}

int take_agreed_slice(agreed_plan& plan, round_room& room, int* next, check_worker& worker, const char* lead,
                      const record_part* part)
{
    const agreed_values& agreed = *plan.group->agreed;
    const processor_number before = find_processor();
    const int model = find_model(plan, before);
    // The inputs go round: with 10 inputs and slices of 4, *next runs 0, 4, 8 and then 0 again,
    // the slice at 8 holding 2.
    const int from = *next % agreed.count;
    const int count = count_slice(agreed, from);
    *next = (from + count) % agreed.count;
    agreed.make(from, count, room.found);
    forget_values(room.found);
    // The processor is read on both sides of the making, because the system may move the thread
    // meanwhile. A slice dropped for that is not counted, though *next has already moved past it.
    const processor_number after = find_processor();
    // A thread moved to a processor of another model between has nothing
    // to be checked against.
    if (model < 0 || find_model(plan, after) != model)
        return -1;
    // One check is counted for a slice, however many values it holds, and it goes to the processor
    // the thread ended on.
    count_worker_checks(worker, after, 1);
    plan.checks.fetch_add(1, std::memory_order_relaxed);
    const agreed_model& values = plan.models[model];
    // The usual way out: a finding is put together only once some value is known to be wrong.
    if (find_agreed_fault(values, from, count, room.found) < 0)
        return -1;
    finding found = {};
    for (int i = 0; i < count; ++i) {
        const std::uint64_t* mine = room.found + static_cast<std::size_t>(value_words) * i;
        const std::uint64_t* due = values.values + static_cast<std::size_t>(value_words) * (from + i);
        // The same test as find_agreed_fault's, repeated for each value because that one stops at
        // the first wrong one.
        if (values.unsettled[from + i] || find_first_difference(mine, due, value_bytes) == value_bytes)
            continue;
        const int word = find_first_wrong_word(mine, due);
        const finding one = describe_agreed_fault(lead, *plan.group, from + i, mine[word], due[word], before, after);
        // All wrong values of the slice go into one finding: the first gives its head, and each
        // adds its own entry.
        if (found.count == 0)
            found.head = one.head;
        note_wrong_value(found, one.values[0]);
    }
    if (found.count > 0)
        worker.report(worker, found, part);
    // This is where the slice begins, not the wrong input, so that retest_agreed_slice can make
    // the same run again.
    return from;
}

int retest_agreed_slice(const agreed_plan& plan, round_room& room, int from)
{
    const agreed_values& agreed = *plan.group->agreed;
    // The model is looked up afresh, so a worker now on a processor of another model is held to
    // that model's values. Nothing is counted or reported here.
    const int model = find_model(plan, find_processor());
    if (model < 0)
        return -1;
    const int count = count_slice(agreed, from);
    agreed.make(from, count, room.found);
    forget_values(room.found);
    return find_agreed_fault(plan.models[model], from, count, room.found) >= 0 ? 1 : 0;
}

void append_agreed(const agreed_plan& plan, line_buffer& line)
{
    const processor_places set = find_processor_places();
    append_key(line, "agreed");
    append(line, "{\"group\":");
    append_json_string(line, plan.group->name);
    append_key(line, "values");
    append_count(line, plan.group->agreed->count);
    append_key(line, "checks");
    append_decimal(line, plan.checks.load(std::memory_order_relaxed));
    append_key(line, "models");
    append(line, "[");
    for (int m = 0; m < plan.model_count; ++m) {
        const agreed_model& model = plan.models[m];
        append(line, m > 0 ? ",{\"signature\":\"0x" : "{\"signature\":\"0x");
        append_hex(line, model.signature, 16);
        append(line, "\"");
        append_key(line, "made_on");
        append_count(line, find_position_processor(set, model.made_on).number);
        append_key(line, "checked_on");
        // A model checked by no second processor has position -1 here, and so is written with
        // checked_on -1.
        append_count(line, find_position_processor(set, model.checked_on).number);
        append(line, "}");
    }
    append(line, "]}");
}

agreed_settling settle_agreed_value(const std::uint64_t* first, const std::uint64_t* second, const std::uint64_t* third)
{
    // Two equal votes win. With first 5 and second 7, a third of 7 makes the first odd and a third
    // of 5 the second; a third of 6, or none, settles nothing.
    if (std::memcmp(first, second, value_bytes) == 0)
        return agreed_alike;
    if (third && std::memcmp(third, first, value_bytes) == 0)
        return agreed_second_odd;
    if (third && std::memcmp(third, second, value_bytes) == 0)
        return agreed_first_odd;
    return agreed_unsettled;
}

finding describe_agreed_disagreement(const char* lead, const instruction_group& group, int index,
                                     agreed_settling settling, std::uint64_t first_word, std::uint64_t second_word,
                                     processor_number first, processor_number second)
{
    // The odd processor's word is passed as the one found and the other's as the one due, and the
    // odd processor stands as both before and after, so the finding names it alone.
    if (settling == agreed_first_odd)
        return describe_agreed_fault(lead, group, index, first_word, second_word, first, first);
    if (settling == agreed_second_odd)
        return describe_agreed_fault(lead, group, index, second_word, first_word, second, second);
    // Here the two places for a processor before and after carry the two that disagree, second
    // then first, and the wording between them is replaced to say so.
    finding found = describe_agreed_fault(lead, group, index, second_word, first_word, second, first);
    found.head.then = ", gave another than ";
    if (settling == agreed_unsettled) {
        found.head.unsettled = true;
        // Clearing the blamed processor keeps either from being charged, as nothing shows which
        // was wrong.
        found.head.blamed = {-1, -1};
    }
    return found;
}
