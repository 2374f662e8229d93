// Line moves per microsecond between two processors: the workers' shared
// lines (checks/coherence_lines.h), two sharers taking rounds at once,
// beside the limit that a plain ping-pong of one line between the same two
// processors sets, measured in pairs side by side.
// Usage: line_moves [CPU CPU]   (default: the first two this process may use)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "checks/coherence_lines.h"
#include "system/platform.h"

namespace {

using clock_type = std::chrono::steady_clock;
// What one side of a run does on the thread of sharer `me` until `stop`:
// the line moves it made.
using pinned_side = std::function<unsigned long long(int me, const std::atomic<bool>& stop)>;

constexpr double side_seconds = 0.1;
constexpr int pairs = 21;

// Both threads of `side`, each bound to its processor, started together
// and stopped after side_seconds: line moves per microsecond.
double run_pinned_pair(const processor_number (&cpus)[2], const pinned_side& side)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false}, stop{false};
    unsigned long long moves[2] = {};
    auto body = [&](int me) {
        pin_thread(cpus[me]);
        ready.fetch_add(1);
        while (!go.load(std::memory_order_acquire)) {}
        moves[me] = side(me, stop);
    };
    std::thread first(body, 0), second(body, 1);
    while (ready.load() < 2) {}
    const auto begun = clock_type::now();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::duration<double>(side_seconds));
    stop.store(true);
    first.join();
    second.join();
    const double us = std::chrono::duration<double, std::micro>(clock_type::now() - begun).count();
    return static_cast<double>(moves[0] + moves[1]) / us;
}

// One line handed back and forth: each store after the other's is a move.
unsigned long long play_ping_pong(std::atomic<std::uint64_t>& ball, int me, const std::atomic<bool>& stop)
{
    unsigned long long moves = 0;
    for (;;) {
        std::uint64_t seen = ball.load(std::memory_order_acquire);
        while (seen % 2 != static_cast<std::uint64_t>(me)) {
            if (stop.load(std::memory_order_relaxed))
                return moves;
            seen = ball.load(std::memory_order_acquire);
        }
        ball.store(seen + 1, std::memory_order_release);
        ++moves;
    }
}

// The shared lines' rounds: each new value of the other sharer's that a
// round sees came by a move of its line. Any wrong value ends the benchmark.
unsigned long long take_rounds(coherence_lines& shared, int me, const std::atomic<bool>& stop)
{
    coherence_sharer sharer = start_coherence_sharer(shared, me);
    coherence_fault faults[4];
    while (!stop.load(std::memory_order_relaxed))
        if (run_coherence_round(sharer, me, faults, 4) != 0) {
            std::fprintf(stderr, "line_moves: a wrong shared value (check %s, line %d, slot %d)\n",
                         name_coherence_check(faults[0].check), faults[0].line, faults[0].slot);
            std::exit(3);
        }
    return sharer.updates_seen;
}

double median_of(std::vector<double> values, double* low, double* high)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    *low = values[n / 4];
    *high = values[n - 1 - n / 4];
    return values[n / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    processor_number cpus[2] = {};
    if (argc == 3) {
        cpus[0] = {-1, static_cast<int>(std::strtol(argv[1], nullptr, 10))};
        cpus[1] = {-1, static_cast<int>(std::strtol(argv[2], nullptr, 10))};
    } else if (list_usable_processors(cpus, 2) < 2) {
        std::fprintf(stderr, "line_moves: two processors are needed\n");
        return 2;
    }
    std::vector<double> ping, shared, ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        // Fresh lines each run, so that every run starts alike.
        auto ball = std::make_unique<std::atomic<std::uint64_t>>(0);
        auto lines = std::make_unique<coherence_lines>();
        clear_coherence_lines(*lines, 2);
        const pinned_side ping_pong = [&](int me, const std::atomic<bool>& stop) {
            return play_ping_pong(*ball, me, stop);
        };
        const pinned_side rounds = [&](int me, const std::atomic<bool>& stop) { return take_rounds(*lines, me, stop); };
        // In turn first, so that the machine's drift cancels.
        double a = 0, b = 0;
        if (pair % 2 == 0) {
            a = run_pinned_pair(cpus, rounds);
            b = run_pinned_pair(cpus, ping_pong);
        } else {
            b = run_pinned_pair(cpus, ping_pong);
            a = run_pinned_pair(cpus, rounds);
        }
        shared.push_back(a);
        ping.push_back(b);
        ratios.push_back(a / b);
    }
    double low = 0, high = 0;
    const double ping_median = median_of(ping, &low, &high);
    std::printf("processors %d and %d, %d pairs of %.1f s runs side by side\n", cpus[0].number, cpus[1].number, pairs,
                side_seconds);
    std::printf("ping-pong of one line: %.2f line moves/us (quartiles %.2f to %.2f)\n", ping_median, low, high);
    const double shared_median = median_of(shared, &low, &high);
    std::printf("shared lines' rounds: %.2f line moves/us (quartiles %.2f to %.2f)\n", shared_median, low, high);
    const double ratio = median_of(ratios, &low, &high);
    std::printf("shared lines / ping-pong: %.3f (quartiles %.3f to %.3f)\n", ratio, low, high);
    return 0;
}
