#include "checks/group_check.h"

#include <cstdlib>
#include <cstring>

#include "common/aligned_room.h"
#include "common/json_text.h"
#include "placement/processor_set.h"
#include "report/standard_error.h"
#include "run/processor_tally.h"

namespace {

enum { most_groups = 8, most_models = 8, launch_faults = 8 };
constexpr int agreed_slice = int{round_values} / int{value_words};

// A processor model's agreed values: made on one of its processors and
// checked on another at the launch (on a third where those two differ).
struct agreed_model {
    std::uint64_t signature;
    std::uint64_t* values;     // value_words each
    unsigned char* unsettled;  // one an input: its two processors differed and no third settled it
    int made_on, checked_on;   // the set's positions; -1: none
};

// What the launch found of an agreed value: the model's two processors
// that gave it unalike, their first words that differ, and which was odd.
struct launch_fault {
    int index;
    int first, second;  // the set's positions
    agreed_settling settling;
    std::uint64_t first_word, second_word;
};

struct check_plan {
    const instruction_group* groups[most_groups];
    const instruction_group* agreed;  // the group with agreed values, or null
    int* model_of;                    // each set position's model; one position where the system tells none
    agreed_model models[most_models];
    std::atomic<unsigned long long> rounds[most_groups];
    std::atomic<unsigned long long> failed[most_groups];
    std::atomic<unsigned long long> agreed_checks;
    launch_fault faults[launch_faults];
    int count;
    int model_count;
    int fault_count;
    std::atomic<bool> faults_told;
};

check_plan plans[group_check_count];

bool has_groups(group_check check, const check_launch& launch, const instruction_group** chosen, int* count)
{
    const group_table table = find_instruction_groups();
    int found = 0;
    for (int i = 0; i < table.count; ++i)
        if (table.groups[i].check == check && meets_needs(launch.facts, table.groups[i].needs) && found < most_groups) {
            if (chosen)
                chosen[found] = &table.groups[i];
            ++found;
        }
    if (count)
        *count = found;
    return found > 0;
}

processor_number find_position_processor(const processor_places& set, int position)
{
    return set.count > 0 && position >= 0 ? set.places[position].processor : processor_number{-1, -1};
}

// Makes every agreed value on the set's processor at `position`; where the
// system tells no processors, on the launching thread.
void make_agreed_on(const processor_places& set, int position, const agreed_values& agreed, std::uint64_t* values)
{
    if (set.count > 0)
        pin_thread(set.places[position].processor);
    agreed.make(0, agreed.count, values);
}

void note_launch_fault(check_plan& plan, int index, int first, int second, agreed_settling settling,
                       const std::uint64_t* first_words, const std::uint64_t* second_words)
{
    if (plan.fault_count == launch_faults)
        return;
    int word = 0;
    while (word < value_words - 1 && first_words[word] == second_words[word])
        ++word;
    plan.faults[plan.fault_count++] = {index, first, second, settling, first_words[word], second_words[word]};
}

// Each model's values, made on its first processor and checked on its
// second; where they differ a third settles which was odd, and without one
// the input is left out of the run's checks. A processor alone in its model
// is checked against itself, and blamed where it gave two values.
bool plan_agreed(check_plan& plan)
{
    const agreed_values& agreed = *plan.agreed->agreed;
    const processor_places set = find_processor_places();
    const int positions = set.count > 0 ? set.count : 1;
    plan.model_of = static_cast<int*>(std::calloc(static_cast<size_t>(positions), sizeof(int)));
    int seats[most_models][3] = {};
    for (int position = 0; position < positions && plan.model_of; ++position) {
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
    bool made = plan.model_of && other && third;
    for (int m = 0; m < plan.model_count && made; ++m) {
        agreed_model& model = plan.models[m];
        model.values = static_cast<std::uint64_t*>(std::malloc(words * sizeof(std::uint64_t)));
        model.unsettled = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(agreed.count), 1));
        if (!model.values || !model.unsettled) {
            made = false;
            break;
        }
        const int checker = seats[m][1] >= 0 ? seats[m][1] : seats[m][0];
        model.checked_on = seats[m][1];
        make_agreed_on(set, seats[m][0], agreed, model.values);
        make_agreed_on(set, checker, agreed, other);
        bool third_made = false;
        for (int i = 0; i < agreed.count; ++i) {
            std::uint64_t* mine = model.values + static_cast<std::size_t>(value_words) * i;
            std::uint64_t* theirs = other + static_cast<std::size_t>(value_words) * i;
            if (std::memcmp(mine, theirs, value_words * sizeof(std::uint64_t)) == 0)
                continue;
            if (seats[m][2] >= 0 && !third_made) {
                make_agreed_on(set, seats[m][2], agreed, third);
                third_made = true;
            }
            const std::uint64_t* settler = third_made ? third + static_cast<std::size_t>(value_words) * i : nullptr;
            const agreed_settling settling =
                checker == seats[m][0] ? agreed_second_odd : settle_agreed_value(mine, theirs, settler);
            note_launch_fault(plan, i, seats[m][0], checker, settling, mine, theirs);
            if (settling == agreed_first_odd)
                std::memcpy(mine, theirs, value_words * sizeof(std::uint64_t));
            else if (settling == agreed_unsettled)
                model.unsettled[i] = 1;
        }
    }
    std::free(other);
    std::free(third);
    return made;
}

int find_model(const check_plan& plan, processor_number processor)
{
    const processor_places set = find_processor_places();
    if (set.count == 0)
        return 0;
    // One outside the set (where the system moved a worker before it is
    // bound back) has no model known.
    const int position = find_processor_position(processor);
    return position < 0 || position >= set.count ? -1 : plan.model_of[position];
}

void count_round(check_worker& worker, processor_number processor)
{
    count_worker_checks(worker, processor, 1);
}

void add_operand(wrong_value& value, const char* key, const char* before, std::uint64_t word, bool attached)
{
    add_field(value, {.key = key,
                      .before = before,
                      .form = field_word,
                      .number = static_cast<long long>(word),
                      .attached = attached});
}

finding describe_agreed_fault(const char* lead, const instruction_group& group, int index, std::uint64_t found_word,
                              std::uint64_t due_word, processor_number before, processor_number after)
{
    round_fault fault = {};
    group.agreed->name(index, &fault);
    fault.found = found_word;
    fault.due = due_word;
    fault.wrong = 1;
    finding found = describe_round_fault(lead, group.name, fault, before, after);
    add_field(found.values[0], {.key = "input", .before = "input ", .number = index});
    return found;
}

// The launch's findings, told once by the first worker to take a turn.
void tell_launch_faults(check_plan& plan, check_worker& worker, const char* lead, const record_part* part)
{
    if (plan.fault_count == 0 || plan.faults_told.exchange(true))
        return;
    const processor_places set = find_processor_places();
    for (int i = 0; i < plan.fault_count; ++i) {
        const launch_fault& fault = plan.faults[i];
        finding found = describe_agreed_disagreement(lead, *plan.agreed, fault.index, fault.settling, fault.first_word,
                                                     fault.second_word, find_position_processor(set, fault.first),
                                                     find_position_processor(set, fault.second));
        worker.report(worker, found, part);
    }
}

// The first of `count` agreed values from input `from` that `made` gives
// unlike the model's, by its place in the slice; -1 where none.
int find_agreed_fault(const agreed_model& values, int from, int count, const std::uint64_t* made)
{
    for (int i = 0; i < count; ++i) {
        const std::uint64_t* mine = made + static_cast<std::size_t>(value_words) * i;
        const std::uint64_t* due = values.values + static_cast<std::size_t>(value_words) * (from + i);
        if (!values.unsettled[from + i] && std::memcmp(mine, due, value_words * sizeof(std::uint64_t)) != 0)
            return i;
    }
    return -1;
}

// A slice of the agreed values on this processor, against its model's.
void take_agreed_slice(check_plan& plan, group_state& state, check_worker& worker, const char* lead,
                       const record_part* part)
{
    const agreed_values& agreed = *plan.agreed->agreed;
    const processor_number before = find_processor();
    const int model = find_model(plan, before);
    const int from = state.next_value;
    const int count = from + agreed_slice <= agreed.count ? agreed_slice : agreed.count - from;
    state.next_value = (from + count) % agreed.count;
    agreed.make(from, count, state.room->found);
    forget_values(state.room->found);
    const processor_number after = find_processor();
    // A thread moved to a processor of another model between has nothing
    // to be checked against.
    if (model < 0 || find_model(plan, after) != model)
        return;
    count_round(worker, after);
    plan.agreed_checks.fetch_add(1, std::memory_order_relaxed);
    const agreed_model& values = plan.models[model];
    if (find_agreed_fault(values, from, count, state.room->found) < 0)
        return;
    state.failed_group = state.next_group == 0 ? plan.count - 1 : state.next_group - 1;
    state.failed_value = from;
    finding found = {};
    for (int i = 0; i < count; ++i) {
        const std::uint64_t* mine = state.room->found + static_cast<std::size_t>(value_words) * i;
        const std::uint64_t* due = values.values + static_cast<std::size_t>(value_words) * (from + i);
        if (values.unsettled[from + i] || std::memcmp(mine, due, value_words * sizeof(std::uint64_t)) == 0)
            continue;
        int word = 0;
        while (word < value_words - 1 && mine[word] == due[word])
            ++word;
        const finding one = describe_agreed_fault(lead, *plan.agreed, from + i, mine[word], due[word], before, after);
        if (found.count == 0)
            found.head = one.head;
        note_wrong_value(found, one.values[0]);
    }
    if (found.count > 0)
        worker.report(worker, found, part);
}

template <group_check check> const char* refuse(const check_launch& launch)
{
    return refuse_groups(check, launch);
}

template <group_check check> bool plan(const check_launch& launch)
{
    return plan_groups(check, launch);
}

const char* const leads[group_check_count] = {"scalar, ", "fpu, ", "convert, ", "crypto, "};

template <group_check check> void take_turn(void* room, check_worker& worker);

template <group_check check> int retest(void* room, check_worker&)
{
    return retest_group_failure(check, *static_cast<group_state*>(room));
}

template <group_check check> void append_part(line_buffer& line, const part_reading&)
{
    append_groups(check, line);
}

const record_part scalar_part = {"scalar", append_part<group_scalar>, nullptr};
const record_part fpu_part = {"fpu", append_part<group_fpu>, nullptr};
const record_part convert_part = {"convert", append_part<group_convert>, nullptr};
const record_part* const parts[group_check_count] = {&scalar_part, &fpu_part, &convert_part, nullptr};

// Rounds of the groups in turn for a group turn's time: a round takes a
// microsecond or so, and the loop gives a row one turn a pass, beside a
// stretch of a hundred or more.
template <group_check check> void take_turn(void* room, check_worker& worker)
{
    const long long until = read_clock_ns() + group_turn_ns;
    static_cast<group_state*>(room)->failed_group = -1;
    do
        take_group_round(check, *static_cast<group_state*>(room), worker, leads[check], parts[check]);
    while (read_clock_ns() < until);
}

}  // namespace

const char* refuse_groups(group_check check, const check_launch& launch)
{
    if (has_groups(check, launch, nullptr, nullptr))
        return nullptr;
    return "needs instructions that this processor or this build does not have";
}

bool plan_groups(group_check check, const check_launch& launch)
{
    check_plan& plan = plans[check];
    has_groups(check, launch, plan.groups, &plan.count);
    for (int i = 0; i < plan.count; ++i)
        if (plan.groups[i]->agreed && !plan.agreed)
            plan.agreed = plan.groups[i];
    if (plan.agreed && !plan_agreed(plan)) {
        tell_user("vecload: there is no room for the values the processors must agree on\n");
        return false;
    }
    return true;
}

void start_groups(void* room, check_worker& worker)
{
    auto& state = *static_cast<group_state*>(room);
    state = {};
    // On the heap, not in the worker's room on its stack: a fault helper
    // finds it there under wine and qemu too, whose stacks lie in room it
    // cannot scan. One a worker and check, for the run.
    state.room = make_aligned_array<round_room>(1);
    if (state.room == nullptr)
        state.room = &state.own_room;
    std::memcpy(state.room->mark, round_mark_words, sizeof state.room->mark);
    state.seed = worker.seed;
    state.failed_group = -1;
    state.next_value = worker.number > 0 ? worker.number * agreed_slice : 0;
}

const instruction_group& take_group_round(group_check check, group_state& state, check_worker& worker, const char* lead,
                                          const record_part* part)
{
    check_plan& plan = plans[check];
    tell_launch_faults(plan, worker, lead, part);
    const int g = state.next_group;
    state.next_group = (g + 1) % plan.count;
    const instruction_group& group = *plan.groups[g];
    if (group.agreed && plan.agreed == &group) {
        state.next_value %= group.agreed->count;
        take_agreed_slice(plan, state, worker, lead, part);
    }
    if (!group.run_round)
        return group;
    state.room->seed = state.seed = state.seed * 6364136223846793005ull + 1442695040888963407ull;
    round_fault fault = {};
    const processor_number before = find_processor();
    const long long wrong = group.run_round(*state.room, &fault);
    const processor_number after = find_processor();
    count_round(worker, after);
    plan.rounds[g].fetch_add(1, std::memory_order_relaxed);
    if (wrong == 0)
        return group;
    plan.failed[g].fetch_add(1, std::memory_order_relaxed);
    state.failed_group = g;
    state.failed_seed = state.seed;
    state.failed_value = -1;
    finding found = describe_round_fault(lead, group.name, fault, before, after);
    worker.report(worker, found, part);
    return group;
}

int retest_group_failure(group_check check, group_state& state)
{
    const check_plan& plan = plans[check];
    if (state.failed_group < 0)
        return -1;
    const instruction_group& group = *plan.groups[state.failed_group];
    if (state.failed_value >= 0) {
        const agreed_values& agreed = *group.agreed;
        const int model = find_model(plan, find_processor());
        if (model < 0)
            return -1;
        const int count =
            state.failed_value + agreed_slice <= agreed.count ? agreed_slice : agreed.count - state.failed_value;
        agreed.make(state.failed_value, count, state.room->found);
        forget_values(state.room->found);
        return find_agreed_fault(plan.models[model], state.failed_value, count, state.room->found) >= 0 ? 1 : 0;
    }
    state.room->seed = state.failed_seed;
    round_fault fault = {};
    return group.run_round(*state.room, &fault) != 0 ? 1 : 0;
}

void append_groups(group_check check, line_buffer& line)
{
    const check_plan& plan = plans[check];
    append(line, "\"groups\":[");
    // A cipher's group is the crypto check's chains, counted there.
    for (int i = 0, listed = 0; i < plan.count; ++i) {
        if (!plan.groups[i]->run_round && !plan.groups[i]->agreed)
            continue;
        append(line, listed++ > 0 ? ",{\"name\":" : "{\"name\":");
        append_json_string(line, plan.groups[i]->name);
        append_key(line, "instructions");
        if (plan.groups[i]->instructions)
            append_json_string(line, plan.groups[i]->instructions);
        else
            append(line, "null");
        append_key(line, "rounds");
        append_decimal(line, plan.rounds[i].load(std::memory_order_relaxed));
        append_key(line, "failed");
        append_decimal(line, plan.failed[i].load(std::memory_order_relaxed));
        append(line, "}");
    }
    append(line, "]");
    if (!plan.agreed)
        return;
    const processor_places set = find_processor_places();
    append_key(line, "agreed");
    append(line, "{\"group\":");
    append_json_string(line, plan.agreed->name);
    append_key(line, "values");
    append_count(line, plan.agreed->agreed->count);
    append_key(line, "checks");
    append_decimal(line, plan.agreed_checks.load(std::memory_order_relaxed));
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
        append_count(line, find_position_processor(set, model.checked_on).number);
        append(line, "}");
    }
    append(line, "]}");
}

finding describe_round_fault(const char* lead, const char* group, const round_fault& fault, processor_number before,
                             processor_number after)
{
    finding found = {};
    found.head.lead = lead;
    found.head.before = before;
    found.head.after = after;
    found.head.blamed = after;
    wrong_value value = {};
    value.form = value_word;
    value.found = fault.found;
    value.due = fault.due;
    add_field(value, {.key = "group", .before = "", .form = field_text, .text = group});
    add_field(value,
              {.key = "instruction", .before = " ", .form = field_text, .text = fault.instruction, .attached = true});
    if (fault.operand_count > 0)
        add_operand(value, "operand", " of ", fault.operands[0], true);
    if (fault.operand_count > 1)
        add_operand(value, "second_operand", "", fault.operands[1], false);
    add_field(value, {.key = "made_on", .number = before.number});
    note_wrong_value(found, value);
    found.count = fault.wrong;
    return found;
}

agreed_settling settle_agreed_value(const std::uint64_t* first, const std::uint64_t* second, const std::uint64_t* third)
{
    const size_t bytes = value_words * sizeof(std::uint64_t);
    if (std::memcmp(first, second, bytes) == 0)
        return agreed_alike;
    if (third && std::memcmp(third, first, bytes) == 0)
        return agreed_second_odd;
    if (third && std::memcmp(third, second, bytes) == 0)
        return agreed_first_odd;
    return agreed_unsettled;
}

finding describe_agreed_disagreement(const char* lead, const instruction_group& group, int index,
                                     agreed_settling settling, std::uint64_t first_word, std::uint64_t second_word,
                                     processor_number first, processor_number second)
{
    if (settling == agreed_first_odd)
        return describe_agreed_fault(lead, group, index, first_word, second_word, first, first);
    if (settling == agreed_second_odd)
        return describe_agreed_fault(lead, group, index, second_word, first_word, second, second);
    finding found = describe_agreed_fault(lead, group, index, second_word, first_word, second, first);
    found.head.then = ", gave another than ";
    if (settling == agreed_unsettled) {
        found.head.unsettled = true;
        found.head.blamed = {-1, -1};
    }
    return found;
}

const check_row scalar_row = {
    .name = "scalar",
    .refuse = refuse<group_scalar>,
    .plan = plan<group_scalar>,
    .state_bytes = sizeof(group_state),
    .start = start_groups,
    .timing = turn_by_share,
    .share = 0.05,
    .take_turn = take_turn<group_scalar>,
    .retest = retest<group_scalar>,
    .part = &scalar_part,
};

// Pinned: each processor's agreed values are its own model's, and the
// launch binds itself to each processor to make them.
const check_row fpu_row = {
    .name = "fpu",
    .pinned = true,
    .refuse = refuse<group_fpu>,
    .plan = plan<group_fpu>,
    .state_bytes = sizeof(group_state),
    .start = start_groups,
    .timing = turn_by_share,
    .share = 0.05,
    .take_turn = take_turn<group_fpu>,
    .retest = retest<group_fpu>,
    .part = &fpu_part,
};

const check_row convert_row = {
    .name = "convert",
    .refuse = refuse<group_convert>,
    .plan = plan<group_convert>,
    .state_bytes = sizeof(group_state),
    .start = start_groups,
    .timing = turn_by_share,
    .share = 0.05,
    .take_turn = take_turn<group_convert>,
    .retest = retest<group_convert>,
    .part = &convert_part,
};
