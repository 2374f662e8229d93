// The time of one pass of the worker's checked loop beside the limit that
// the processor's latencies set for its chain of two additions and two
// multiplications, and beside a pass of the chain alone, all measured in the
// same run. A ratio near 1 means the worker spends nothing beyond the chain
// itself, and its check nothing that can be seen.
// For each unit of --full that this machine runs: the full worker's vector
// arithmetic per nanosecond beside what its unit's pipes allow for the same
// instructions, beside its chains without the check, and beside the default
// worker. And what a measurement of the clock costs a worker's second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "../paired_ratio.h"
#include "full_limits.h"
#include "latency_chains.h"
#include "stretch/default_chain.h"
#include "stretch/worker_stretch.h"
#include "units/vector_unit.h"
#include "worker/clock_probe.h"
#include "worker/load_worker.h"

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

// One measurement of the clock, which each worker makes once a second: its
// share of a second is what the clock costs the load ("share", in parts of
// a whole).
void clock_probe(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(measure_clock_khz());
    state.counters["share"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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

// Operations a pass of all chains does on all lanes: a fused multiply-add
// counts two.
double count_stretch_pass_flop(const worker_stretch& stretch)
{
    return double(stretch.chains) * stretch.lanes * count_pass_ops(stretch.shape);
}

// Reports operations per second as the counter "flop": floating-point ones,
// or an integer kind's.
void count_flop(benchmark::State& state, double flop_per_iteration)
{
    state.counters["flop"] = benchmark::Counter(flop_per_iteration, benchmark::Counter::kIsIterationInvariantRate);
}

struct full_state {
    alignas(64) unsigned char start[most_value_bytes];
    alignas(64) unsigned char factors[most_factor_bytes];
};

void full_checked(benchmark::State& state, const worker_stretch* stretch)
{
    full_state values;
    fill_full_state(*stretch, values.start, values.factors);
    for (auto _ : state)
        if (munch_full_checked(*stretch, values.start, checks_per_iteration) != 0)
            state.SkipWithError("the check failed");
    count_flop(state, count_stretch_pass_flop(*stretch) * passes_per_iteration);
}

void run_full_loop(benchmark::State& state, const worker_stretch* stretch, full_loop loop)
{
    full_state values;
    fill_full_state(*stretch, values.start, values.factors);
    for (auto _ : state) {
        if (loop == nullptr) {
            state.SkipWithError("no such loop here");
            break;
        }
        loop(values.start, values.factors, passes_per_iteration);
    }
    count_flop(state, count_stretch_pass_flop(*stretch) * passes_per_iteration);
}

// A unit's benchmark of one kind: "full_avx512", "full_avx512_double".
std::string name_full_benchmark(const vector_unit& unit, value_kind kind)
{
    return std::string("full_") + unit.name + (kind == default_kind ? "" : std::string("_") + kind_table[kind].name);
}

// The units of --full that this machine runs, narrowest first, and their
// benchmarks.
std::vector<const vector_unit*> register_full_units()
{
    std::vector<const vector_unit*> units;
    const unit_table table = find_unit_table();
    const unsigned usable = find_usable_units(table, read_vector_facts());
    for (int u = table.count - 1; u >= 0; --u) {
        const vector_unit* unit = &table.units[u];
        if ((usable & (1u << u)) == 0)
            continue;
        units.push_back(unit);
        const unsigned kinds = find_usable_kinds(*unit, read_vector_facts());
        for (int k = 0; k < kind_count; ++k) {
            if ((kinds & (1u << k)) == 0)
                continue;
            const auto kind = static_cast<value_kind>(k);
            const worker_stretch* stretch = find_unit_kind(*unit, static_cast<value_kind>(kind)).stretch;
            const std::string name = name_full_benchmark(*unit, kind);
            benchmark::RegisterBenchmark(name.c_str(), full_checked, stretch);
            benchmark::RegisterBenchmark((name + "_unchecked").c_str(), run_full_loop, stretch,
                                         find_full_loop(*unit, kind, false));
            benchmark::RegisterBenchmark((name + "_limit").c_str(), run_full_loop, stretch,
                                         find_full_loop(*unit, kind, true));
        }
    }
    return units;
}

BENCHMARK(worker_pass);
BENCHMARK(unchecked_pass);
BENCHMARK(add_latency);
BENCHMARK(mul_latency);
BENCHMARK(clock_probe);

// Shows the usual table and keeps the fastest repetition of each benchmark:
// on a shared machine the least disturbed run is the truest.
class fastest_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> fastest;  // nanoseconds per operation
    std::map<std::string, double> most;     // operations per nanosecond, as "flop" counts them

    // Colours only on a terminal, so that a saved report stays plain text.
    fastest_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto flop = run.counters.find("flop");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && flop != run.counters.end()) {
                const double value = flop->second.value / 1e9;
                double& best = most[run.run_name.function_name];
                best = std::max(best, value);
            }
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

// The ratios' report: its lines, printed once all its comparisons have
// been measured together (measure_paired_ratios): each a text, or a ratio's
// label and the comparison it reports (-1 for a text).
struct report_line {
    std::string text;
    int comparison;
};
struct ratio_report {
    std::vector<report_line> lines;
    std::vector<side_pair> comparisons;
};

void add_text(ratio_report& report, const char* format, double value, const char* counted)
{
    char text[160];
    std::snprintf(text, sizeof text, format, value, counted);
    report.lines.push_back({text, -1});
}

void add_ratio(ratio_report& report, const char* label, const measured_side& first, const measured_side& second)
{
    report.lines.push_back({label, static_cast<int>(report.comparisons.size())});
    report.comparisons.push_back({first, second, {}});
}

void print_report(const ratio_report& report)
{
    const std::vector<paired_ratio> ratios = measure_paired_ratios(report.comparisons);
    for (const report_line& line : report.lines)
        if (line.comparison < 0)
            std::fputs(line.text.c_str(), stdout);
        else
            print_paired_ratio(line.text.c_str(), ratios[static_cast<std::size_t>(line.comparison)]);
}

// The default worker's ratios, each side in passes per ns.
void add_default_ratios(ratio_report& report)
{
    auto lanes = std::make_shared<std::array<float, 4>>();
    std::memcpy(lanes->data(), &start_x, sizeof *lanes);
    const measured_side checked =
        time_side([lanes](unsigned long long count) { benchmark::DoNotOptimize(munch_checked(lanes->data(), count)); },
                  double(passes_per_check));
    const measured_side unchecked =
        time_side([lanes](unsigned long long count) { munch_passes(lanes->data(), count * passes_per_check); },
                  double(passes_per_check));
    // A pass is two additions and two multiplications, each a link of its chain.
    const measured_side latencies = time_side(
        [](unsigned long long count) {
            run_add_chain(count * links_per_iteration);
            run_mul_chain(count * links_per_iteration);
        },
        double(links_per_iteration) * chain_link / 2);
    add_ratio(report, "pass time / latency limit ratio", latencies, checked);
    add_ratio(report, "checked / unchecked pass ratio", unchecked, checked);
}

// `loop` from `values`, timed in the operations of `pass_ops` a pass.
measured_side time_full_loop(full_loop loop, const std::shared_ptr<full_state>& values, double pass_ops)
{
    return time_side(
        [loop, values](unsigned long long count) {
            loop(values->start, values->factors, static_cast<unsigned>(count * passes_per_check));
        },
        pass_ops * double{passes_per_check});
}

// A full unit's kind's ratios beside its limit and its unchecked chains,
// where the table measured them.
void add_full_ratios(ratio_report& report, const vector_unit& unit, value_kind kind,
                     const std::map<std::string, double>& m)
{
    const worker_stretch& stretch = *find_unit_kind(unit, kind).stretch;
    const std::string name = name_full_benchmark(unit, kind);
    const char* counted = kind_table[kind].integer ? "op" : "FLOP";
    auto values = std::make_shared<full_state>();
    fill_full_state(stretch, values->start, values->factors);
    const double pass_flop = count_stretch_pass_flop(stretch);
    const measured_side worker = time_side(
        [&stretch, values](unsigned long long count) {
            benchmark::DoNotOptimize(munch_full_checked(stretch, values->start, count));
        },
        pass_flop * double{passes_per_check});
    const std::pair<const char*, bool> beside[] = {{"_limit", true}, {"_unchecked", false}};
    for (const auto& [suffix, limit] : beside) {
        const full_loop loop = find_full_loop(unit, kind, limit);
        if (!m.count(name + suffix) || loop == nullptr)
            continue;
        add_text(report,
                 limit ? "  throughput limit of its instructions: %.2f %s per ns\n"
                       : "  its chains without the check: %.2f %s per ns\n",
                 m.at(name + suffix), counted);
        add_ratio(report, limit ? "  worker / limit ratio" : "  checked / unchecked ratio", worker,
                  time_full_loop(loop, values, pass_flop));
    }
}

// AVX2's shifted int64 chains changed one way each (more chains, no
// shifts), beside their own limits: what holds the worker's below its limit.
void add_shifted_variants(ratio_report& report)
{
    shifted_variant variants[2];
    const int count = find_shifted_variants(variants);
    auto values = std::make_shared<full_state>();  // the values move no timing of additions and shifts
    for (int v = 0; v < count; ++v) {
        const shifted_variant& variant = variants[v];
        const double pass_ops = double(variant.chains) * 4 * count_pass_ops(shape_shifted);  // 4 lanes of 64 bits
        char text[160];
        std::snprintf(text, sizeof text, "--full=avx --kinds int64's chains, %d of them, %s:\n", variant.chains,
                      variant.what);
        report.lines.push_back({text, -1});
        add_ratio(report, "  chains / limit ratio", time_full_loop(variant.run, values, pass_ops),
                  time_full_loop(variant.limit, values, pass_ops));
    }
}

// Every ratio, measured together, with the figures of the table that each
// follows: the default worker's (its pass of `pass` ns) and each full unit's
// kinds that the table measured (`m`).
void report_ratios(const std::vector<const vector_unit*>& units, const std::map<std::string, double>& m, double pass)
{
    ratio_report report;
    add_default_ratios(report);

    // The default worker's arithmetic: two additions and two multiplications
    // of four lanes a pass.
    const double default_flop = 16 / pass;
    add_text(report, "default worker: %.2f vector %s per ns\n", default_flop, "FLOP");
    for (const vector_unit* unit : units) {
        for (int k = 0; k < kind_count; ++k) {
            const auto kind = static_cast<value_kind>(k);
            const std::string name = name_full_benchmark(*unit, kind);
            if (!m.count(name))
                continue;
            const worker_stretch& stretch = *find_unit_kind(*unit, static_cast<value_kind>(kind)).stretch;
            // Integer kinds count operations; floating point's are FLOP.
            const char* counted = kind_table[kind].integer ? "op" : "FLOP";
            const double full = m.at(name);
            char text[200];
            const int length = std::snprintf(
                text, sizeof text, "--full=%s --kinds %s (%s, %d chains of %d lanes): %.2f vector %s per ns",
                unit->name, kind_table[kind].name, stretch.title, stretch.chains, stretch.lanes, full, counted);
            if (kind == kind_float && length > 0 && length < int{sizeof text})
                std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length),
                              ", %.1f times the default worker", full / default_flop);
            report.lines.push_back({std::string(text) + "\n", -1});
            add_full_ratios(report, *unit, kind, m);
        }
    }
    add_shifted_variants(report);
    print_report(report);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::vector<const vector_unit*> units = register_full_units();
    fastest_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto& f = reporter.fastest;
    const auto& m = reporter.most;
    if (!f.count("worker_pass") || !f.count("unchecked_pass") || !f.count("add_latency") || !f.count("mul_latency"))
        return 0;  // a filter left something out: no ratio to report
    const double pass = f.at("worker_pass");
    std::printf(
        "worker pass: %.3f ns, without the check: %.3f ns, addition latency: %.3f ns, "
        "multiplication latency: %.3f ns\n",
        pass, f.at("unchecked_pass"), f.at("add_latency"), f.at("mul_latency"));
    report_ratios(units, m, pass);
}
