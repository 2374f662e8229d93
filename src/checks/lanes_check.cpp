#include "checks/lanes_check.h"

#include <cstring>

#include "checks/check_table.h"
#include "run/processor_tally.h"
#include "stretch/full_values.h"

const record_part lanes_part = {nullptr, nullptr, nullptr};

namespace {

// What the line says before each wrong lane where it names the kind.
#define LANES_CHECK_LEAD(name, ...) #name " ",
const char* const kind_leads[kind_count] = {VALUE_KINDS(LANES_CHECK_LEAD)};
#undef LANES_CHECK_LEAD

// The stretch of each kind, set at the launch and only read after.
struct {
    const worker_stretch* stretches[kind_count];
    bool full;        // the full unit's chains, with their constants; else the default chain
    bool names_kind;  // a run of other kinds than float alone
} plan = {};

// A kind's state in the worker's memory: where its chains start, which is
// also what every check wants, and their constants.
struct lanes_state {
    alignas(64) unsigned char start[most_value_bytes];
    alignas(64) unsigned char factors[most_factor_bytes];
};

template <value_kind kind> bool plan_kind(const check_launch& launch)
{
    plan.full = launch.unit != nullptr;
    plan.stretches[kind] = launch.unit ? find_unit_kind(*launch.unit, kind).stretch : &default_stretch;
    plan.names_kind = launch.kinds != 1u << default_kind;
    return plan.stretches[kind] != nullptr;
}

template <value_kind kind> void start_kind(void* room, check_worker&)
{
    auto& state = *static_cast<lanes_state*>(room);
    const worker_stretch& stretch = *plan.stretches[kind];
    if (plan.full)
        fill_full_state(stretch, state.start, state.factors);
    else
        std::memcpy(state.start, &start_x, sizeof start_x);
}

// One stretch, and where it ran: both processors, to name both if the
// thread moved. The stretch loads everything from memory each time, so a
// fault does not outlive it.
template <value_kind kind> void take_kind_turn(void* room, check_worker& worker)
{
    auto& state = *static_cast<lanes_state*>(room);
    const worker_stretch& stretch = *plan.stretches[kind];
    const stretch_data data = {state.start, state.start, plan.full ? state.factors : nullptr, worker.scratch};
    const processor_number before = find_processor();
    const unsigned wrong = stretch.run(data);
    const processor_number after = find_processor();
    count_worker_checks(worker, after, 1);
    if (wrong == 0)
        return;
    finding found = describe_wrong_lanes({.found = worker.scratch,
                                          .due = state.start,
                                          .stretch = &stretch,
                                          .before = before,
                                          .after = after,
                                          .names_kind = plan.names_kind});
    worker.report(worker, found, &lanes_part);
}

// The stretch again from the same start: every stretch starts from it.
template <value_kind kind> int retest_kind(void* room, check_worker& worker)
{
    auto& state = *static_cast<lanes_state*>(room);
    const stretch_data data = {state.start, state.start, plan.full ? state.factors : nullptr, worker.scratch};
    return plan.stretches[kind]->run(data) != 0 ? 1 : 0;
}

// A kind's row: its name and words, and the plan, the turn and the retest
// of its own kind.
template <value_kind kind> constexpr check_row make_lanes_row(const char* help, const char* one_check)
{
    return {.name = kind_table[kind].name,
            .help = help,
            .one_check = one_check,
            .lanes = kind,
            .plan = plan_kind<kind>,
            .state_bytes = sizeof(lanes_state),
            .start = start_kind<kind>,
            .timing = turn_each_round,
            .take_turn = take_kind_turn<kind>,
            .retest = retest_kind<kind>,
            .part = &lanes_part};
}

}  // namespace

const check_row lanes_row_float =
    make_lanes_row<kind_float>("packed float arithmetic, lane by lane", "a stretch of float lanes");
const check_row lanes_row_double =
    make_lanes_row<kind_double>("packed double arithmetic, lane by lane", "a stretch of double lanes");
const check_row lanes_row_int32 =
    make_lanes_row<kind_int32>("packed 32-bit integer arithmetic, lane by lane", "a stretch of int32 lanes");
const check_row lanes_row_int64 =
    make_lanes_row<kind_int64>("packed 64-bit integer arithmetic, lane by lane", "a stretch of int64 lanes");

finding describe_wrong_lanes(const wrong_lanes& wrong)
{
    const worker_stretch& stretch = *wrong.stretch;
    finding found = {};
    found.head.lead = wrong.names_kind ? kind_leads[stretch.kind] : nullptr;
    found.head.lead_each = true;
    found.head.counted = "lane";
    found.head.kind = stretch.kind;
    found.head.before = wrong.before;
    found.head.after = wrong.after;
    found.head.blamed = wrong.after;
    const int bytes = find_lane_bytes(stretch.kind);
    for (int at = 0; at < stretch.chains * stretch.lanes; ++at) {
        const lane_bits is = load_lane(wrong.found, at, bytes), due = load_lane(wrong.due, at, bytes);
        if (is == due)
            continue;
        wrong_value value = {};
        value.form = value_lane;
        value.found = is;
        value.due = due;
        add_field(value, {.key = "began_on", .number = wrong.before.number});
        add_field(value, {.key = "kind", .form = field_text, .text = kind_table[stretch.kind].name});
        add_field(value,
                  {.key = "chain", .before = stretch.chains > 1 ? "chain " : nullptr, .number = at / stretch.lanes});
        add_field(value, {.key = "lane", .before = "lane ", .number = at % stretch.lanes});
        note_wrong_value(found, value);
    }
    return found;
}

void fill_full_state(const worker_stretch& stretch, void* start, void* factors)
{
    for (int chain = 0; chain < stretch.chains; ++chain)
        for (int lane = 0; lane < stretch.lanes; ++lane)
            store_lane(start, chain * stretch.lanes + lane, find_lane_bytes(stretch.kind),
                       find_full_start(chain, lane, stretch.lanes, stretch.shape, stretch.kind));
    fill_full_factors(factors, stretch.chains, stretch.lanes, stretch.shape, stretch.kind);
}

double count_check_ops(const worker_stretch& stretch)
{
    return static_cast<double>(passes_per_check) * stretch.chains * stretch.lanes * count_pass_ops(stretch.shape);
}
