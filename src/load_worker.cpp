// The worker's entries, the same for every vector unit, around the checked
// stretch that each unit's file writes (worker_stretch.h).
#include "load_worker.h"

#include <cstring>

#include "full_values.h"
#include "platform.h"
#include "run_report.h"
#include "wrong_result.h"

// Every stretch works on vectors of up to 64 bytes, aligned to their size.
struct alignas(64) stretch_values {
    float values[most_values];
};
struct alignas(64) stretch_factors {
    float values[most_factors];
};

// Stretch after stretch, each counted in the worker's tally with one store,
// and a line whenever a check fails. The stretch loads everything from
// memory each time, so a fault does not outlive it. The main thread's
// worker also watches the run between its stretches.
[[noreturn]] static void run_checked_loop(const worker_stretch& stretch, const stretch_data& data, bool watches)
{
    worker_tally* const tally = claim_tally();
    unsigned long long checks = 0;
    report_pacing pacing = {};
    for (;;) {
        // Where the stretch began, to name both processors if it moved.
        const processor_number before = find_processor();
        const unsigned wrong = stretch.run(data);
        if (tally)
            tally->checks.store(++checks, std::memory_order_relaxed);
        if (wrong != 0) {
            wrong_result result = {data.found, data.due, stretch.chains, stretch.lanes, before, find_processor(), 0};
            if (tally)
                count_failure(*tally, result.after);
            report_wrong_result(result, pacing);
        }
        if (watches)
            watch_run();
    }
}

// `checks` stretches from `values`, each from where the last one ended,
// until one fails; `values` then holds what the last check saw.
static unsigned run_checks(const worker_stretch& stretch, const float* due, const float* factors, float* values,
                           unsigned long long checks)
{
    const size_t size = sizeof(float) * stretch.chains * stretch.lanes;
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
    const float* start = reinterpret_cast<const float*>(&start_x);
    run_checked_loop(default_stretch, {start, start, nullptr, found.values}, watches);
}

void munch_sse(void*)
{
    run_default_worker(false);
}

unsigned munch_checked(float lanes[4], unsigned long long checks)
{
    return run_checks(default_stretch, reinterpret_cast<const float*>(&start_x), nullptr, lanes, checks);
}

void munch_passes(float lanes[4], unsigned long long passes)
{
    vector4 x;
    std::memcpy(&x, lanes, sizeof x);
    run_default_passes(x, passes);
    std::memcpy(lanes, &x, sizeof x);
}

void fill_full_state(const worker_stretch& stretch, float* start, float* factors)
{
    for (int chain = 0; chain < stretch.chains; ++chain)
        for (int lane = 0; lane < stretch.lanes; ++lane)
            start[chain * stretch.lanes + lane] = find_full_start(chain, lane, stretch.lanes);
    fill_full_factors(factors, stretch.lanes, stretch.fused);
}

[[noreturn]] static void run_full_worker(const worker_stretch& stretch, bool watches)
{
    stretch_values start, found;
    stretch_factors factors;
    fill_full_state(stretch, start.values, factors.values);
    run_checked_loop(stretch, {start.values, start.values, factors.values, found.values}, watches);
}

void munch_full(void* chosen)
{
    run_full_worker(*static_cast<const worker_stretch*>(chosen), false);
}

void munch_and_watch(const worker_stretch* full)
{
    if (full)
        run_full_worker(*full, true);
    run_default_worker(true);
}

double count_check_flop(const worker_stretch& stretch)
{
    return static_cast<double>(passes_per_check) * stretch.chains * stretch.lanes * stretch.pass_flop;
}

unsigned munch_full_checked(const worker_stretch& stretch, float* values, unsigned long long checks)
{
    stretch_values due;
    stretch_factors factors;
    fill_full_state(stretch, due.values, factors.values);
    return run_checks(stretch, due.values, factors.values, values, checks);
}
