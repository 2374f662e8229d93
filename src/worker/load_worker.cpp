// The worker's entries, the same for every vector unit, around the checked
// stretch that each unit's file writes (worker_stretch.h).
#include "worker/load_worker.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "checks/check_schedule.h"
#include "common/seed_mix.h"
#include "placement/processor_presence.h"
#include "placement/worker_binding.h"
#include "run/finding_report.h"
#include "run/processor_tally.h"
#include "run/run_tally.h"
#include "run/run_watch.h"
#include "system/platform.h"
#include "worker/clock_probe.h"
#include "worker/period_plan.h"

// Every stretch works on vectors of up to 64 bytes, aligned to their size.
struct alignas(64) stretch_values {
    unsigned char values[most_value_bytes];
};
struct alignas(64) stretch_factors {
    unsigned char values[most_factor_bytes];
};

// The pace each worker keeps under --load, set before any starts and only
// read after.
static struct {
    bool on;           // --load: each worker counts its processor time
    double share;      // of one processor; 1 or more is the plain load
    long long period;  // ns
    long long epoch;   // where every worker's periods start, on read_clock_ns's clock
} pace_plan = {};

void set_worker_load(double share, long long period_ns, long long epoch_ns)
{
    pace_plan = {true, share, period_ns, epoch_ns};
}

// What every worker's checks start from, and how often a failed one is
// retested; set before any starts.
static const settled_run* checks_plan = nullptr;

void set_worker_checks(const settled_run& settled)
{
    checks_plan = &settled;
}

// A worker's place in its periods.
struct load_pace {
    long long first_time;   // the thread's processor time when it began
    long long last_time;    // and after its last stretch
    long long stretch;      // what its last stretch took
    long long period;       // which period it is in, counted from the epoch
    long long period_time;  // its processor time when that period began
    long long carry;        // processor time due in this period beside its share
    long long carry_next;   // what this period hands on, once the worker stops by choice
    bool stopped;           // it has stopped by choice in this period
};

static load_pace start_pace()
{
    load_pace pace = {};
    pace.first_time = pace.last_time = pace.period_time = read_thread_time_ns();
    pace.period = (read_clock_ns() - pace_plan.epoch) / pace_plan.period;
    return pace;
}

// After each stretch of a worker under --load: counts its processor time in
// its tally and, once its share of the period is done, sleeps until the
// period ends. The main thread's worker wakes to watch the run meanwhile.
static void keep_pace(load_pace& pace, worker_tally* tally, bool watches)
{
    long long time = read_thread_time_ns();
    pace.stretch = time - pace.last_time;
    pace.last_time = time;
    if (tally)
        find_word(*tally, offsetof(worker_counts, busy_ns)).store(time - pace.first_time, std::memory_order_relaxed);
    if (pace_plan.share >= 1)
        return;
    const long long share = static_cast<long long>(pace_plan.share * static_cast<double>(pace_plan.period));
    for (;;) {
        const long long into = read_clock_ns() - pace_plan.epoch;
        const long long period = into / pace_plan.period;
        if (period != pace.period) {
            // A period that ended before its share was done (throttled, or
            // sharing a processor) hands nothing on: no debt is made up.
            // What sleeping took since the last stretch counts in the new period.
            pace.carry = pace.stopped ? pace.carry_next : 0;
            pace.period = period;
            pace.period_time = pace.last_time;
            pace.carry_next = 0;
            pace.stopped = false;
        }
        const long long due = share + pace.carry;
        const long long used = time - pace.period_time;
        const period_plan plan =
            plan_period(pace_plan.period, into - period * pace_plan.period, due, used, pace.stretch);
        if (plan.work_ns > 0)
            return;
        if (!pace.stopped) {
            pace.stopped = true;
            pace.carry_next = carry_to_next_period(due, used, pace.stretch);
        }
        const long long woken = pace_plan.epoch + (period + 1) * pace_plan.period;
        sleep_until_ns(watches ? std::min(woken, read_clock_ns() + watch_interval_ns) : woken);
        if (watches)
            watch_run();
        time = read_thread_time_ns();
    }
}

namespace {

// The workers that no plan binds (no --pin, and no check that binds them,
// or a system that tells no processors), numbered as they come.
std::atomic<int> next_unbound{0};

// The calling worker's number: its place in the order of binding, bound
// there where there is a plan; else the next of the unbound ones, so that
// what a check keeps for each worker (the copies' buffers) is still its own.
int number_worker()
{
    const int bound = bind_next_worker();
    return bound >= 0 ? bound : next_unbound.fetch_add(1, std::memory_order_relaxed);
}

// What the loop keeps of each check it runs, beside the check's own state.
struct check_turns {
    void* state;
    int check;              // its row of the checks' table
    long long spent_ns;     // its turns' time so far, under turn_by_share
    long long last_into;    // under turn_in_window: when the worker last looked, into the schedule
    long long turn_period;  // and the period of its last turn; -1: none yet
};

// What the loop keeps between its turns.
struct worker_loop {
    check_worker worker;
    load_pace pace;              // under --load
    long long next_clock_ms;     // when it next measures its processor's clock
    long long next_binding_ms;   // when it next looks where the system lets it run
    processor_number probed_on;  // where it measured it last
    long long each_round_ns;     // the time of the turns taken every round (the arithmetic)
    long long beside_ns;         // and of the others': with the arithmetic's, the time the shares are of
    long long last_round_ns;     // what the last turn of the arithmetic took
    bool timed;                  // some check takes its turns by share or in the window: the turns are timed
    bool line_written;           // the turn's finding wrote its line: its retests' line follows
};

// Once a second, between turns and in the worker's busy time, the clock of
// the processor it is on, counted where it stayed.
void probe_clock(worker_loop& loop, processor_number where)
{
    const long long now = read_clock_ms();
    loop.next_clock_ms = now + 1000;
    const long long khz = measure_clock_khz();
    const processor_number measured = find_processor();
    if (measured.number == where.number && measured.group == where.group)
        count_processor_clock(measured, khz, now);
    loop.probed_on = measured;
}

// Whether the worker measures its processor's clock now: once a second,
// and under --load in the later half of its work in a period.
bool is_clock_due_now(const worker_loop& loop)
{
    const long long now = read_clock_ms();
    if (!pace_plan.on || pace_plan.share >= 1)
        return now >= loop.next_clock_ms;
    const load_pace& pace = loop.pace;
    const long long share = static_cast<long long>(pace_plan.share * static_cast<double>(pace_plan.period));
    return is_clock_due(now, loop.next_clock_ms, share + pace.carry, pace.last_time - pace.period_time);
}

bool is_same_processor(processor_number one, processor_number other)
{
    return one.number == other.number && one.group == other.group;
}

// The one path of a finding, after the clock of the processor it blames
// where the worker is there and has not measured it, so that the line
// tells it; the loop then retests it there. One whose blame is unsettled
// has no one processor to be retested on.
void report_worker_finding(check_worker& worker, finding& found, const record_part* part)
{
    worker_loop& loop = *static_cast<worker_loop*>(worker.loop);
    const processor_number where = found.head.blamed;
    if (!found.head.unsettled && !is_same_processor(where, loop.probed_on) &&
        is_same_processor(where, find_processor()))
        probe_clock(loop, where);
    const bool written = report_finding(found, part, worker.check, worker.pacing, worker.tally);
    if (found.head.unsettled)
        return;
    worker.failure = {true, where};
    loop.line_written = written || loop.line_written;
}

// After a turn in which a check failed: the same check again, with the
// same values, on the processor its finding blames (a worker elsewhere,
// moved since or bound to the processor that found another's fault, is
// bound there for them, then bound back as it was), each retest counted
// where it ran there from start to end.
void retest_failure(const check_row& row, check_turns& turns, worker_loop& loop)
{
    check_worker& worker = loop.worker;
    const processor_number on = worker.failure.on;
    const bool written = loop.line_written;
    worker.failure = {};
    loop.line_written = false;
    if (row.retest == nullptr || checks_plan->retests == 0 || on.number < 0)
        return;
    thread_binding was = {};
    const bool moved = !is_same_processor(find_processor(), on) && read_thread_binding(&was) && pin_thread(on);
    unsigned made = 0, failed = 0;
    for (int retest = 0; retest < checks_plan->retests; ++retest) {
        const processor_number before = find_processor();
        const int wrong = row.retest(turns.state, worker);
        if (wrong < 0)
            break;
        if (!is_same_processor(before, on) || !is_same_processor(find_processor(), on))
            continue;
        ++made;
        failed += static_cast<unsigned>(wrong);
    }
    if (moved)
        restore_thread_binding(was);
    report_retests(on, turns.check, made, failed, written);
}

// Every presence_interval_ms, where the system lets the worker run: back
// within the set at once where the system moved it out; a worker whose
// processor went offline waits for it, watching the run meanwhile where it
// is the main thread's.
void keep_in_set(worker_loop& loop, bool watches)
{
    while (keep_worker_in_set()) {
        sleep_until_ns(read_clock_ns() + presence_interval_ms * 1000000);
        if (watches)
            watch_run();
    }
    loop.next_binding_ms = read_clock_ms() + presence_interval_ms;
}

// Whether a check beside the arithmetic has its turn now, and under
// turn_in_window until when. One by share has it wherever its turns' time
// is behind its share of all the worker's turns' time.
bool find_turn(const check_row& row, check_turns& turns, worker_loop& loop)
{
    if (row.timing == turn_by_share)
        return static_cast<double>(turns.spent_ns) * whole_share <=
               static_cast<double>(checks_plan->shares[turns.check]) *
                   static_cast<double>(loop.each_round_ns + loop.beside_ns);
    const check_schedule& schedule = find_check_schedule();
    const long long into = read_clock_ns() - schedule.epoch_ns;
    const window_turn turn =
        plan_window_turn(schedule.period_ns, schedule.share, row.share, into, turns.last_into, turns.turn_period);
    turns.last_into = into;
    if (turn.end_ns < 0)
        return false;
    turns.turn_period = turn.period;
    loop.worker.until_ns = schedule.epoch_ns + turn.end_ns;
    return true;
}

// One turn of a check, timed where the shares need it.
void give_turn(const check_row& row, check_turns& turns, worker_loop& loop)
{
    const long long began = loop.timed ? read_clock_ns() : 0;
    loop.worker.check = turns.check;
    row.take_turn(turns.state, loop.worker);
    // The retests are load as the turn is: its time holds them.
    if (loop.worker.failure.found)
        retest_failure(row, turns, loop);
    if (!loop.timed)
        return;
    const long long took = read_clock_ns() - began;
    if (row.timing == turn_each_round) {
        loop.each_round_ns += took;
        loop.last_round_ns = took;
    } else {
        loop.beside_ns += took;
    }
    turns.spent_ns += took;
    if (loop.worker.tally)
        add_own_word(*loop.worker.tally, offsetof(worker_counts, turn_ns), took, turns.check);
}

// The longest a round gives the checks beside the arithmetic more turns
// for, or twice the arithmetic's turn where that is longer (an emulator's
// stretch), so that a share the turns cannot meet one a round (crypto=40%
// beside a longer stretch) is met where the shares leave the lanes a third,
// and shares of 100 % still leave the loop its clock, its pace and its
// watch between rounds.
constexpr long long most_round_ns = 10000000;

// The turns of the checks beside the arithmetic after one of it: each
// whose time has come, in the table's order, again while one by share is
// still behind and the round has time.
void give_turns_beside(const chosen_checks& checks, check_turns* turns, worker_loop& loop)
{
    const long long began = loop.timed ? read_clock_ns() : 0;
    for (bool again = true; again;) {
        again = false;
        for (int i = 0; i < checks.count; ++i) {
            const check_row& row = *checks.rows[i];
            if (row.timing == turn_each_round || !find_turn(row, turns[i], loop))
                continue;
            give_turn(row, turns[i], loop);
            again = again || row.timing == turn_by_share;
        }
        again = again && read_clock_ns() - began < std::max(most_round_ns, 2 * loop.last_round_ns);
    }
}

// Turn after turn: the next of the checks taken every round (the
// arithmetic), then each other check whose time has come, in the table's
// order; between turns the clock, --load's pace and, on the main thread,
// the run's watch. The loop names no check: it runs what it is given.
[[noreturn]] void run_checked_loop(const chosen_checks& checks, bool watches)
{
    alignas(64) unsigned char room[most_check_state_bytes];
    alignas(64) unsigned char scratch[most_value_bytes];
    worker_loop loop = {};
    loop.worker.number = number_worker();
    loop.worker.seed = mix_seed(checks_plan->seed, static_cast<std::uint64_t>(loop.worker.number));
    loop.worker.tally = claim_tally();
    loop.worker.scratch = scratch;
    loop.worker.report = report_worker_finding;
    loop.worker.loop = &loop;
    loop.pace = pace_plan.on ? start_pace() : load_pace{};
    loop.probed_on = {-1, -1};
    check_turns turns[check_count] = {};
    // The launch gives every worker a check of each round, the arithmetic.
    int each_round[check_count] = {};
    int each_round_count = 0;
    std::size_t used = 0;
    for (int i = 0; i < checks.count; ++i) {
        const check_row& row = *checks.rows[i];
        turns[i].state = room + used;
        turns[i].check = find_check_index(row);
        turns[i].last_into = -1;
        turns[i].turn_period = -1;
        used += (row.state_bytes + 63) / 64 * 64;
        if (row.start)
            row.start(turns[i].state, loop.worker);
        if (row.timing == turn_each_round)
            each_round[each_round_count++] = i;
        loop.timed = loop.timed || row.timing != turn_each_round;
    }
    for (int next = 0;; next = next + 1 < each_round_count ? next + 1 : 0) {
        give_turn(*checks.rows[each_round[next]], turns[each_round[next]], loop);
        if (loop.timed)
            give_turns_beside(checks, turns, loop);
        if (is_clock_due_now(loop))
            probe_clock(loop, find_processor());
        if (read_clock_ms() >= loop.next_binding_ms)
            keep_in_set(loop, watches);
        if (pace_plan.on)
            keep_pace(loop.pace, loop.worker.tally, watches);
        if (watches)
            watch_run();
    }
}

}  // namespace

// `checks` stretches from `values`, each from where the last one ended,
// until one fails; `values` then holds what the last check saw.
static unsigned run_checks(const worker_stretch& stretch, const void* due, const void* factors, void* values,
                           unsigned long long checks)
{
    const size_t size = static_cast<size_t>(find_lane_bytes(stretch.kind)) * stretch.chains * stretch.lanes;
    stretch_values start, found;
    std::memcpy(start.values, values, size);
    const stretch_data data = {start.values, due, factors, found.values};
    unsigned wrong = 0;
    for (unsigned long long check = 0; check < checks && wrong == 0; ++check) {
        wrong = stretch.run(data);
        std::memcpy(start.values, found.values, size);
    }
    if (checks > 0)
        std::memcpy(values, found.values, size);
    return wrong;
}

// The default worker's one check: float lanes on the default chain.
const chosen_checks default_checks_chosen = {{&lanes_row_float}, 1};

void munch_sse(void*)
{
    run_checked_loop(default_checks_chosen, false);
}

unsigned munch_checked(float lanes[4], unsigned long long checks)
{
    return run_checks(default_stretch, &start_x, nullptr, lanes, checks);
}

void munch_passes(float lanes[4], unsigned long long passes)
{
    vector4 x;
    std::memcpy(&x, lanes, sizeof x);
    run_default_passes(x, passes);
    std::memcpy(lanes, &x, sizeof x);
}

void munch_full(void* chosen)
{
    run_checked_loop(*static_cast<const chosen_checks*>(chosen), false);
}

void munch_and_watch(const chosen_checks* full)
{
    run_checked_loop(full ? *full : default_checks_chosen, true);
}

unsigned munch_full_checked(const worker_stretch& stretch, void* values, unsigned long long checks)
{
    stretch_values due;
    stretch_factors factors;
    fill_full_state(stretch, due.values, factors.values);
    return run_checks(stretch, due.values, factors.values, values, checks);
}
