// The worker's entries, the same for every vector unit, around the checked
// stretch that each unit's file writes (worker_stretch.h).
#include "worker/load_worker.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "placement/worker_binding.h"
#include "run/processor_tally.h"
#include "run/run_tally.h"
#include "run/run_watch.h"
#include "run/wrong_result_report.h"
#include "system/platform.h"
#include "worker/clock_probe.h"
#include "worker/full_values.h"
#include "worker/period_plan.h"

// Every stretch works on vectors of up to 64 bytes, aligned to their size.
struct alignas(64) stretch_values {
    unsigned char values[most_value_bytes];
};
struct alignas(64) stretch_factors {
    unsigned char values[most_factor_bytes];
};

// One stretch of a worker's turns, with the memory it works on.
struct checked_turn {
    const worker_stretch* stretch;
    stretch_data data;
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
    const long long time = read_thread_time_ns();
    const long long period = (read_clock_ns() - pace_plan.epoch) / pace_plan.period;
    return {time, time, 0, period, time, 0, 0, false};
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
        tally->busy_ns.store(time - pace.first_time, std::memory_order_relaxed);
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
            pace = {pace.first_time, pace.last_time, pace.stretch, period, pace.last_time, pace.carry, 0, false};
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

// Stretch after stretch, the turns in order, each counted in the worker's
// tally with one store, and a line whenever a check fails. The stretch
// loads everything from memory each time, so a fault does not outlive it.
// The main thread's worker also watches the run between its stretches.
[[noreturn]] static void run_checked_loop(const checked_turn* turns, int count, bool watches)
{
    bind_next_worker();
    worker_tally* const tally = claim_tally();
    unsigned long long checks = 0;
    report_pacing pacing = {};
    load_pace pace = pace_plan.on ? start_pace() : load_pace{};
    long long next_clock_ms = 0;
    processor_number probed_on = {-1, -1};
    for (int turn = 0;; turn = turn + 1 < count ? turn + 1 : 0) {
        const worker_stretch& stretch = *turns[turn].stretch;
        const stretch_data& data = turns[turn].data;
        // Where the stretch began, to name both processors if it moved.
        const processor_number before = find_processor();
        const unsigned wrong = stretch.run(data);
        const processor_number after = find_processor();
        if (tally)
            tally->checks.store(++checks, std::memory_order_relaxed);
        count_processor_check(after, stretch.kind, wrong != 0);
        // Once a second, outside the checked stretch and in the worker's busy
        // time, the clock of the processor it is on, counted where it stayed;
        // and at once where a check failed on a processor it has not
        // measured, so that the wrong result tells the clock it ran at.
        const long long now = read_clock_ms();
        const bool elsewhere = after.number != probed_on.number || after.group != probed_on.group;
        if (now >= next_clock_ms || (wrong != 0 && elsewhere)) {
            next_clock_ms = now + 1000;
            const long long khz = measure_clock_khz();
            const processor_number measured = find_processor();
            if (measured.number == after.number && measured.group == after.group)
                count_processor_clock(measured, khz, now);
            probed_on = measured;
        }
        if (wrong != 0) {
            wrong_result result = {data.found,
                                   data.due,
                                   stretch.kind,
                                   count > 1 || stretch.kind != default_kind,
                                   stretch.chains,
                                   stretch.lanes,
                                   before,
                                   after,
                                   0,
                                   0,
                                   false,
                                   0};
            report_wrong_result(result, pacing, tally);
        }
        if (pace_plan.on)
            keep_pace(pace, tally, watches);
        if (watches)
            watch_run();
    }
}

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

[[noreturn]] static void run_default_worker(bool watches)
{
    stretch_values found;
    const checked_turn turn = {&default_stretch, {&start_x, &start_x, nullptr, found.values}};
    run_checked_loop(&turn, 1, watches);
}

void munch_sse(void*)
{
    run_default_worker(false);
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

void fill_full_state(const worker_stretch& stretch, void* start, void* factors)
{
    for (int chain = 0; chain < stretch.chains; ++chain)
        for (int lane = 0; lane < stretch.lanes; ++lane)
            store_lane(start, chain * stretch.lanes + lane, find_lane_bytes(stretch.kind),
                       find_full_start(chain, lane, stretch.lanes, stretch.shape, stretch.kind));
    fill_full_factors(factors, stretch.chains, stretch.lanes, stretch.shape, stretch.kind);
}

// What one kind's stretch starts from, in the worker's own memory; what
// the stretches leave is read before the next one runs, so they share it.
struct full_state {
    stretch_values start;
    stretch_factors factors;
};

[[noreturn]] static void run_full_worker(const full_kinds& kinds, bool watches)
{
    full_state states[kind_count];
    stretch_values found;
    checked_turn turns[kind_count];
    for (int i = 0; i < kinds.count; ++i) {
        full_state& state = states[i];
        fill_full_state(*kinds.stretches[i], state.start.values, state.factors.values);
        turns[i] = {kinds.stretches[i], {state.start.values, state.start.values, state.factors.values, found.values}};
    }
    run_checked_loop(turns, kinds.count, watches);
}

void munch_full(void* chosen)
{
    run_full_worker(*static_cast<const full_kinds*>(chosen), false);
}

void munch_and_watch(const full_kinds* full)
{
    if (full)
        run_full_worker(*full, true);
    run_default_worker(true);
}

double count_check_ops(const worker_stretch& stretch)
{
    return static_cast<double>(passes_per_check) * stretch.chains * stretch.lanes * count_pass_ops(stretch.shape);
}

unsigned munch_full_checked(const worker_stretch& stretch, void* values, unsigned long long checks)
{
    stretch_values due;
    stretch_factors factors;
    fill_full_state(stretch, due.values, factors.values);
    return run_checks(stretch, due.values, factors.values, values, checks);
}
