// The time of one pass of the worker's checked loop beside the limit that
// the processor's latencies set for its chain of two additions and two
// multiplications, and beside a pass of the chain alone, all measured in the
// same run. A ratio near 1 means the worker spends nothing beyond the chain
// itself, and its check nothing that can be seen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include <unistd.h>

#include "latency_chains.h"
#include "load_worker.h"
#include "load_worker_constants.h"

namespace {

constexpr unsigned long long checks_per_iteration = 2;
constexpr unsigned long long passes_per_iteration = checks_per_iteration * passes_per_check;
constexpr unsigned long long links_per_iteration = 1 << 14;

// Reports seconds per operation as the counter "per_op".
void count_operations(benchmark::State& state, double operations_per_iteration)
{
    state.counters["per_op"] = benchmark::Counter(
        operations_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The worker's own loop: stretches from the start value, each checked.
void worker_pass(benchmark::State& state)
{
    float lanes[4];
    std::memcpy(lanes, &start_x, sizeof lanes);
    for (auto _ : state)
        if (munch_checked(lanes, checks_per_iteration) != 0)
            state.SkipWithError("the check failed");
    count_operations(state, passes_per_iteration);
}

// The same passes on the same values with no check.
void unchecked_pass(benchmark::State& state)
{
    float lanes[4];
    std::memcpy(lanes, &start_x, sizeof lanes);
    for (auto _ : state)
        munch_passes(lanes, passes_per_iteration);
    benchmark::DoNotOptimize(lanes);
    count_operations(state, passes_per_iteration);
}

void add_latency(benchmark::State& state)
{
    for (auto _ : state)
        run_add_chain(links_per_iteration);
    count_operations(state, double(links_per_iteration) * chain_link);
}

void mul_latency(benchmark::State& state)
{
    for (auto _ : state)
        run_mul_chain(links_per_iteration);
    count_operations(state, double(links_per_iteration) * chain_link);
}

BENCHMARK(worker_pass);
BENCHMARK(unchecked_pass);
BENCHMARK(add_latency);
BENCHMARK(mul_latency);

// Shows the usual table and keeps the fastest repetition of each benchmark:
// on a shared machine the least disturbed run is the truest.
class fastest_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> fastest;

    // Colours only on a terminal, so that a saved report stays plain text.
    fastest_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto counter = run.counters.find("per_op");
            if (run.run_type != Run::RT_Iteration || counter == run.counters.end())
                continue;
            const std::string name = run.run_name.function_name;
            const auto known = fastest.find(name);
            const double value = counter->second.value * 1e9;  // nanoseconds
            fastest[name] = known == fastest.end() ? value : std::min(known->second, value);
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    fastest_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& f = reporter.fastest;
    if (!f.count("worker_pass") || !f.count("unchecked_pass") || !f.count("add_latency") || !f.count("mul_latency"))
        return 0;  // a filter left something out: no ratio to report
    const double pass = f.at("worker_pass");
    const double limit = 2 * f.at("add_latency") + 2 * f.at("mul_latency");
    std::printf(
        "worker pass: %.3f ns, without the check: %.3f ns, addition latency: %.3f ns, "
        "multiplication latency: %.3f ns\n",
        pass, f.at("unchecked_pass"), f.at("add_latency"), f.at("mul_latency"));
    std::printf("pass time / latency limit ratio: %.3f\n", pass / limit);
    std::printf("checked / unchecked pass ratio: %.3f\n", pass / f.at("unchecked_pass"));
}
