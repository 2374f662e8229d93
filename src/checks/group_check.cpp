/*
 * Runs rounds of instruction groups for the scalar, fpu and convert rows, and lends the same
 * functions to the crypto check. At the launch plan_groups fills the check's entry in plans with
 * the groups the processor has; after that the workers share the entry and change its round counts
 * only through atomics. Each worker keeps its seed, its place in the groups and its last failure
 * in a group_state, which start_groups must set up first. take_group_round advances that state,
 * reports a wrong result and notes the failure; retest_group_failure repeats it from the note, and
 * append_groups writes the counts to the record.
 */
#include "checks/group_check.h"

#include <cstring>

#include "checks/agreed_vote.h"
#include "checks/check_table.h"
#include "checks/round_finding.h"
#include "common/aligned_room.h"
#include "common/json_text.h"
#include "placement/processor_set.h"
#include "run/processor_tally.h"
#include "system/standard_error.h"

namespace {

// Bounds the arrays of a plan; has_groups passes over matches once it has found this many.
enum { most_groups = 8 };

// One index names a group in all three arrays, and group_state keeps that same index as its next
// and failed group, so the order must not change after planning.
struct check_plan {
    const instruction_group* groups[most_groups];
    std::atomic<unsigned long long> rounds[most_groups];
    std::atomic<unsigned long long> failed[most_groups];
    int count;
    agreed_plan agreed;  // of the first group with agreed values; its group null where none has
};

// Indexed by group_check. Static storage starts it zeroed, so the counts need no setup.
check_plan plans[group_check_count];

// Both pointers may be null, as when refuse_groups only wants the answer. Refusing and planning
// share this test, so they cannot disagree about which groups qualify.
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

void count_round(check_worker& worker, processor_number processor)
{
    count_worker_checks(worker, processor, 1);
}

// The row holds plain function pointers that are not told which check they serve, so the check is
// bound as a template argument here and in the wrappers below.
template <group_check check> const char* refuse_group_row(const check_launch& launch)
{
    return refuse_groups(check, launch);
}

template <group_check check> bool plan(const check_launch& launch)
{
    return plan_groups(check, launch);
}

// Indexed by group_check, like parts, so the entries must keep the order of its values.
const char* const leads[group_check_count] = {"scalar, ", "fpu, ", "convert, ", "crypto, "};

template <group_check check> void take_turn(void* room, check_worker& worker);

template <group_check check> int retest(void* room, check_worker&)
{
    return retest_group_failure(check, *static_cast<group_state*>(room));
}

template <group_check check> void append_group_part(line_buffer& line, const part_reading&)
{
    append_groups(check, line);
}

const record_part scalar_part = {"scalar", append_group_part<group_scalar>, nullptr};
const record_part fpu_part = {"fpu", append_group_part<group_fpu>, nullptr};
const record_part convert_part = {"convert", append_group_part<group_convert>, nullptr};
// The last entry is null because the crypto check passes its own part to take_group_round.
const record_part* const parts[group_check_count] = {&scalar_part, &fpu_part, &convert_part, nullptr};

// Rounds of the groups in turn for a group turn's time: a round takes a
// microsecond or so, and the loop gives a row one turn a pass, beside a
// stretch of a hundred or more.
template <group_check check> void take_turn(void* room, check_worker& worker)
{
    const long long until = read_clock_ns() + group_turn_ns;
    // Forgets the previous turn's failure, so that a retest concerns this turn alone. Within the
    // turn a later failure replaces an earlier one, and a good round leaves it standing.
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

// Needs at least one matching group, which refuse_groups tests for: take_group_round takes its
// next index modulo the count.
bool plan_groups(group_check check, const check_launch& launch)
{
    check_plan& plan = plans[check];
    has_groups(check, launch, plan.groups, &plan.count);
    // A plan has room for one group's agreed values, so the first group that has them is taken.
    const instruction_group* agreed = nullptr;
    for (int i = 0; i < plan.count; ++i)
        if (plan.groups[i]->agreed && !agreed)
            agreed = plan.groups[i];
    if (agreed && !plan_agreed(plan.agreed, *agreed)) {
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
    // The fallback points into the state itself, so a state must stay at its address once started.
    if (state.room == nullptr)
        state.room = &state.own_room;
    std::memcpy(state.room->mark, round_mark_words, sizeof state.room->mark);
    state.seed = worker.seed;
    state.failed_group = -1;
    // Spreads the workers over the agreed values: worker 3 begins at 3 * agreed_slice, while
    // worker 0 or a negative number begins at 0.
    state.next_value = worker.number > 0 ? worker.number * agreed_slice : 0;
}

const instruction_group& take_group_round(group_check check, group_state& state, check_worker& worker, const char* lead,
                                          const record_part* part)
{
    check_plan& plan = plans[check];
    // This is not given the state, so a launch fault leaves failed_group as it was; a turn with no
    // other failure then retests as -1.
    tell_launch_faults(plan.agreed, worker, lead, part);
    const int g = state.next_group;
    // With three groups a worker takes 0, 1, 2, then 0 again; the place carries over from turn to
    // turn.
    state.next_group = (g + 1) % plan.count;
    const instruction_group& group = *plan.groups[g];
    if (group.agreed && plan.agreed.group == &group) {
        const int failed = take_agreed_slice(plan.agreed, *state.room, &state.next_value, worker, lead, part);
        if (failed >= 0) {
            // A failed_value of 0 or more marks the failure as an agreed slice. If the same
            // group's round fails below, that failure overwrites this one.
            state.failed_group = g;
            state.failed_value = failed;
        }
    }
    // A group may have no round of its own, only agreed values or a cipher. It is still returned,
    // since the crypto check looks at its cipher to decide whether to run a chain.
    if (!group.run_round)
        return group;
    // Steps the worker's generator, wrapping at 64 bits: a seed of 0 becomes 1442695040888963407.
    // The round gets the stepped value, and that value is what failed_seed keeps.
    state.room->seed = state.seed = state.seed * 6364136223846793005ull + 1442695040888963407ull;
    round_fault fault = {};
    // The processor is read on both sides of the round because the thread may move during it; the
    // finding gets both, the tally the later one.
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

// Touches neither the counts nor the worker's own seed, so a retest leaves the sequence of later
// rounds unchanged.
int retest_group_failure(group_check check, group_state& state)
{
    const check_plan& plan = plans[check];
    if (state.failed_group < 0)
        return -1;
    const instruction_group& group = *plan.groups[state.failed_group];
    if (state.failed_value >= 0)
        return retest_agreed_slice(plan.agreed, *state.room, state.failed_value);
    state.room->seed = state.failed_seed;
    round_fault fault = {};
    return group.run_round(*state.room, &fault) != 0 ? 1 : 0;
}

// Writes members without enclosing braces. A group with agreed values but no round is listed with
// its rounds and failed at 0, as those count run_round calls alone.
void append_groups(group_check check, line_buffer& line)
{
    const check_plan& plan = plans[check];
    append(line, "\"groups\":[");
    // A cipher's group is the crypto check's chains, counted there.
    for (int i = 0, listed = 0; i < plan.count; ++i) {
        if (!plan.groups[i]->run_round && !plan.groups[i]->agreed)
            continue;
        // The comma follows the number listed, not i: if group 0 is skipped, group 1 is still
        // written without one.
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
    if (plan.agreed.group)
        append_agreed(plan.agreed, line);
}

// start_groups serves each row here directly, because nothing in a fresh state depends on the
// check.
const check_row scalar_row = {
    .name = "scalar",
    .help = "the integer, bit and carry instructions beside the vector unit",
    .one_check = "a round of one group",
    .refuse = refuse_group_row<group_scalar>,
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
    .help = "the scalar floating-point instructions, and on x86 the x87 unit",
    .one_check = "a round of one group, or a slice of agreed values",
    .pinned = true,
    .refuse = refuse_group_row<group_fpu>,
    .plan = plan<group_fpu>,
    .state_bytes = sizeof(group_state),
    .start = start_groups,
    .timing = turn_by_share,
    .share = 0.05,
    .take_turn = take_turn<group_fpu>,
    .retest = retest<group_fpu>,
    .part = &fpu_part,
};

// The template arguments and the part must all name the same check: failed_group is an index into
// one plan and would pick a different group in another.
const check_row convert_row = {
    .name = "convert",
    .help = "conversions between integers, floats, doubles and halves",
    .one_check = "a round of one group",
    .refuse = refuse_group_row<group_convert>,
    .plan = plan<group_convert>,
    .state_bytes = sizeof(group_state),
    .start = start_groups,
    .timing = turn_by_share,
    .share = 0.05,
    .take_turn = take_turn<group_convert>,
    .retest = retest<group_convert>,
    .part = &convert_part,
};
