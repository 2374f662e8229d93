// The worker's entries, the same for every vector unit, around the checked
// stretch that each unit's file writes (worker_stretch.h).
#include "worker/load_worker.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "placement/processor_set.h"
#include "placement/worker_binding.h"
#include "run/processor_tally.h"
#include "run/run_tally.h"
#include "run/run_watch.h"
#include "run/wrong_result_report.h"
#include "system/platform.h"
#include "worker/clock_probe.h"
#include "worker/coherence_turn.h"
#include "worker/copy_buffers.h"
#include "worker/copy_round.h"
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

// When the workers check the lines they share: a window at the start of
// every period of a schedule common to them all, set before any starts.
static struct {
    bool on;
    long long period;  // ns
    double share;      // of the period that each worker works
    long long epoch;
} coherence_schedule = {};

// Under --each: the set's position of the processor on test, as its worker
// last took its turn there, for the partners to follow; -1 before.
static std::atomic<int> position_on_test{-1};

void set_coherence_schedule(long long period_ns, double share, long long epoch_ns)
{
    coherence_schedule = {true, period_ns, share, epoch_ns};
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

// What a worker keeps between its stretches.
struct worker_state {
    worker_tally* tally;         // its own counts; null where there is none
    unsigned long long checks;   // the stretches it has checked
    report_pacing pacing;        // of its wrong-result lines
    load_pace pace;              // under --load
    long long next_clock_ms;     // when it next measures its processor's clock
    processor_number probed_on;  // where it measured it last
    bool names_kind;             // its lines name the kind: a run of other kinds than the default alone
    coherence_seats seats;       // the lines it shares with others
    unsigned long long updates;  // others' new values it has seen there
    long long last_into;         // when its last stretch ended, into the common schedule
    long long turn_period;       // the period of its last turn at the lines; -1: none yet
    int seated_at;               // under --each, the position its seats are for; -1: none yet
    // The copy check: the ways it copies by, its buffers, its next round,
    // and at each level the pattern and way of the round that last left it.
    const copy_way* const* ways;
    int way_count;
    const copy_room* room;
    int copy_round;
    std::uint64_t copy_seed;
    copy_pattern copied[most_copy_levels];
    int copied_way[most_copy_levels];
    bool filled[most_copy_levels];
    long long work_ns;  // its time at the arithmetic, and at the copies, so far
    long long copy_ns;
};

// One checked stretch, and where it ran: both processors, to name both if
// the thread moved.
struct checked_stretch {
    processor_number before;
    processor_number after;
    bool wrong;
};

checked_stretch run_checked_stretch(const checked_turn& turn)
{
    const processor_number before = find_processor();
    const unsigned wrong = turn.stretch->run(turn.data);
    return {before, find_processor(), wrong != 0};
}

// The check in the worker's tally, with one store, and in its processor's.
void count_check(worker_state& worker, const worker_stretch& stretch, const checked_stretch& done)
{
    if (worker.tally)
        worker.tally->checks.store(++worker.checks, std::memory_order_relaxed);
    count_processor_check(done.after, stretch.kind, done.wrong);
}

// Once a second, outside the checked stretch and in the worker's busy time,
// the clock of the processor it is on, counted where it stayed; and at once
// where a check failed on a processor it has not measured, so that the
// wrong result tells the clock it ran at.
void probe_clock(worker_state& worker, const checked_stretch& done)
{
    const long long now = read_clock_ms();
    const bool elsewhere = done.after.number != worker.probed_on.number || done.after.group != worker.probed_on.group;
    if (now < worker.next_clock_ms && !(done.wrong && elsewhere))
        return;
    worker.next_clock_ms = now + 1000;
    const long long khz = measure_clock_khz();
    const processor_number measured = find_processor();
    if (measured.number == done.after.number && measured.group == done.after.group)
        count_processor_clock(measured, khz, now);
    worker.probed_on = measured;
}

// What the check saw, handed to the run's one path for a wrong result.
void report_wrong_stretch(worker_state& worker, const checked_turn& turn, const checked_stretch& done)
{
    const worker_stretch& stretch = *turn.stretch;
    wrong_result result = {};
    result.found = turn.data.found;
    result.due = turn.data.due;
    result.kind = stretch.kind;
    result.names_kind = worker.names_kind;
    result.chains = stretch.chains;
    result.lanes = stretch.lanes;
    result.before = done.before;
    result.after = done.after;
    report_wrong_result(result, worker.pacing, worker.tally);
}

// The processor whose value a wrong one was, as the set's position: the
// owner of the slot or box, the holder the record's words name, or for the
// counter every sharer (-1).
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

void report_coherence_fault(worker_state& worker, int seat, const coherence_fault& fault, processor_number processor)
{
    const coherence_sharer& sharer = worker.seats.sharers[seat];
    coherence_wrong wrong = {};
    wrong.check = name_coherence_check(fault.check);
    wrong.line = fault.line;
    wrong.slot = fault.slot;
    wrong.found = fault.found;
    wrong.due = fault.due;
    wrong.reader = processor;
    wrong.writer = find_writer(fault, worker.seats.positions[seat], sharer.shared->sharers);
    wrong.distance = name_sharing_distance(worker.seats.distances[seat]);
    report_coherence_wrong(wrong, worker.pacing, worker.tally);
}

// Rounds at every seat in turn until `end` into the common schedule; then
// the rounds and what they saw are counted, once.
void run_coherence_rounds(worker_state& worker, processor_number processor, long long end)
{
    const int position = find_processor_position(processor);
    unsigned long long rounds = 0, updates = 0;
    for (int seat = 0; seat < worker.seats.count; ++seat)
        updates -= worker.seats.sharers[seat].updates_seen;
    do {
        for (int seat = 0; seat < worker.seats.count; ++seat) {
            coherence_fault faults[4];
            const int found = run_coherence_round(worker.seats.sharers[seat], position, faults, 4);
            for (int i = 0; i < found; ++i)
                report_coherence_fault(worker, seat, faults[i], processor);
        }
        ++rounds;
    } while (read_clock_ns() - coherence_schedule.epoch < end);
    for (int seat = 0; seat < worker.seats.count; ++seat)
        updates += worker.seats.sharers[seat].updates_seen;
    worker.updates += updates;
    if (worker.tally)
        worker.tally->updates.store(worker.updates, std::memory_order_relaxed);
    count_processor_coherence(processor, rounds, updates);
}

// Where the common schedule gives the worker a turn, its rounds; under
// --each at the lines of the processor it is on now, which its partners
// then follow.
void take_coherence_window(worker_state& worker)
{
    const long long into = read_clock_ns() - coherence_schedule.epoch;
    const coherence_turn turn = plan_coherence_turn(coherence_schedule.period, coherence_schedule.share, into,
                                                    worker.last_into, worker.turn_period);
    worker.last_into = into;
    if (turn.end_ns < 0)
        return;
    worker.turn_period = turn.period;
    const processor_number processor = find_processor();
    if (worker.seated_at >= -1) {
        const int position = find_processor_position(processor);
        if (position != worker.seated_at) {
            worker.seats = take_each_seats(position);
            worker.seated_at = position;
            position_on_test.store(position, std::memory_order_release);
        }
    }
    run_coherence_rounds(worker, processor, turn.end_ns);
}

// One round of the copy check, at the next level and, once round every level,
// the next way: the buffer near the worker is checked against what the last
// round there left in it and filled anew in one pass, then copied by the
// way to the far buffer and back, so many times. A word wrong in the check
// names the last round's way: its copies or the rest since.
void take_copy_round(worker_state& worker)
{
    const long long began = read_clock_ns();
    const copy_levels& sizes = worker.room->sizes;
    const int level = worker.copy_round % sizes.count;
    const int way = worker.copy_round / sizes.count % worker.way_count;
    worker.copy_round = (worker.copy_round + 1) % (sizes.count * worker.way_count);
    const auto bytes = static_cast<std::size_t>(sizes.levels[level].buffer_bytes);
    const copy_pattern next = follow_copy_pattern(worker.copied[level], worker.copy_seed);
    copy_fault fault = {};
    const long long wrong = run_copy_round(*worker.ways[way], worker.room->near[level], worker.room->far[level], bytes,
                                           worker.filled[level] ? &worker.copied[level] : nullptr, next, &fault);
    const processor_number processor = find_processor();
    if (worker.filled[level])
        count_processor_copy(processor, static_cast<long long>(bytes), wrong > 0);
    if (wrong > 0) {
        copy_wrong report = {};
        report.way = worker.ways[worker.copied_way[level]]->name;
        report.level = sizes.levels[level].level;
        report.offset = fault.offset;
        report.wrong_words = wrong;
        report.found = fault.found;
        report.due = fault.due;
        report.processor = processor;
        report_copy_wrong(report, worker.pacing, worker.tally);
    }
    worker.copied[level] = next;
    worker.copied_way[level] = way;
    worker.filled[level] = true;
    worker.copy_ns += read_clock_ns() - began;
}

// Stretch after stretch, the turns in order. The stretch loads everything
// from memory each time, so a fault does not outlive it. The main thread's
// worker also watches the run between its stretches.
[[noreturn]] void run_checked_loop(const checked_turn* turns, int count, const full_kinds* kinds, bool watches)
{
    const int number = bind_next_worker();
    worker_state worker = {};
    worker.seats = take_coherence_seats(number);
    worker.last_into = -1;
    worker.turn_period = -1;
    // Under --each the seats follow the processor; -2: they never change.
    worker.seated_at = find_partner_distances() != 0 ? -1 : -2;
    worker.tally = claim_tally();
    worker.pace = pace_plan.on ? start_pace() : load_pace{};
    worker.probed_on = {-1, -1};
    worker.names_kind = count > 1 || turns[0].stretch->kind != default_kind;
    worker.room = kinds && kinds->way_count > 0 ? find_copy_room(number) : nullptr;
    worker.ways = kinds ? kinds->ways : nullptr;
    worker.way_count = worker.room ? kinds->way_count : 0;
    worker.copy_seed = static_cast<std::uint64_t>(read_clock_ns()) ^ static_cast<std::uint64_t>(number) << 48;
    for (int turn = 0;; turn = turn + 1 < count ? turn + 1 : 0) {
        if (coherence_schedule.on && (worker.seats.count > 0 || worker.seated_at >= -1))
            take_coherence_window(worker);
        // Half of the worker's time goes to the copies, round by round.
        const long long began = worker.way_count > 0 ? read_clock_ns() : 0;
        const checked_stretch done = run_checked_stretch(turns[turn]);
        if (worker.way_count > 0) {
            worker.work_ns += read_clock_ns() - began;
            if (worker.copy_ns <= worker.work_ns)
                take_copy_round(worker);
        }
        count_check(worker, *turns[turn].stretch, done);
        probe_clock(worker, done);
        if (done.wrong)
            report_wrong_stretch(worker, turns[turn], done);
        if (pace_plan.on)
            keep_pace(worker.pace, worker.tally, watches);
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

[[noreturn]] static void run_default_worker(bool watches)
{
    stretch_values found;
    const checked_turn turn = {&default_stretch, {&start_x, &start_x, nullptr, found.values}};
    run_checked_loop(&turn, 1, nullptr, watches);
}

void munch_partner(void* chosen)
{
    const auto distance = *static_cast<const sharing_distance*>(chosen);
    worker_state partner = {};
    partner.probed_on = {-1, -1};
    int seated_at = -1;
    for (;;) {
        // At each period's start, where the worker on test takes its turn.
        const long long period = coherence_schedule.period;
        const long long into = read_clock_ns() - coherence_schedule.epoch;
        sleep_until_ns(coherence_schedule.epoch + (into / period + 1) * period);
        const int position = position_on_test.load(std::memory_order_acquire);
        if (position != seated_at) {
            const partner_seat seat = take_partner_seat(position, distance);
            partner.seats = seat.seats;
            seated_at = position;
            if (seat.position >= 0)
                bind_worker(find_processor_places().places[seat.position].processor);
        }
        if (partner.seats.count == 0)
            continue;
        const coherence_turn turn =
            plan_coherence_turn(period, coherence_schedule.share, read_clock_ns() - coherence_schedule.epoch, -1, -1);
        if (turn.end_ns >= 0)
            run_coherence_rounds(partner, find_processor(), turn.end_ns);
    }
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
    run_checked_loop(turns, kinds.count, &kinds, watches);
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
