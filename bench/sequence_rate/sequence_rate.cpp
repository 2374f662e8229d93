// The sequences check's turns, as a worker takes them (each sequence made,
// run 8 times, its end states compared and posted on the board), beside
// the same sequences made and run as often with nothing compared: their
// runs a second, and the ratio measured in pairs side by side. A ratio
// near 1 means the comparison costs the runs little.
#include <chrono>
#include <cstdio>
#include <memory>

#include "../paired_ratio.h"
#include "checks/check_table.h"
#include "checks/sequence_check.h"
#include "placement/processor_set.h"

namespace {

constexpr double side_ns = 20e6;

double elapsed_ns(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - since).count();
}

void report_nothing(check_worker&, finding&, const record_part*)
{
    std::fprintf(stderr, "sequence_rate: a sequence's end states differed\n");
}

struct rates {
    double checked = 0, alone = 0;  // runs a nanosecond, of the last pair
};

}  // namespace

int main()
{
    make_processor_set();
    const check_row& row = find_check_row(check_sequences);
    check_launch launch = {};
    launch.facts = read_vector_facts();
    launch.workers = 1;
    launch.set_count = find_processor_places().count;
    launch.seed = 0x5eed;
    if (const char* why = row.refuse(launch)) {
        std::printf("sequence_rate: the check %s\n", why);
        return 0;
    }
    if (!row.plan(launch))
        return 1;
    alignas(64) static unsigned char room[most_check_state_bytes];
    check_worker worker = {};
    worker.number = 0;
    worker.check = check_sequences;
    worker.report = report_nothing;
    row.start(room, worker);

    // The same work alone: batches made into a runner's page, each sequence
    // run as often from its snapshot, nothing compared.
    static sequence_runner runner = {};
    if (!make_sequence_runner(runner))
        return 1;
    sequence_options options;
    options.instructions = 125;
    options.features = launch.facts.bits;
    static sequence_state snapshot;
    static sequence_end end;
    std::uint64_t next = 1ull << 40;

    auto measured = std::make_shared<rates>();
    const measured_side checked = [&row, &worker, measured] {
        const unsigned long long before = count_sequence_runs();
        const auto begun = std::chrono::steady_clock::now();
        double ns = 0;
        while ((ns = elapsed_ns(begun)) < side_ns)
            row.take_turn(room, worker);
        measured->checked = static_cast<double>(count_sequence_runs() - before) / ns;
        return measured->checked;
    };
    const measured_side alone = [&options, &next, measured] {
        unsigned long long runs = 0;
        const auto begun = std::chrono::steady_clock::now();
        double ns = 0;
        while ((ns = elapsed_ns(begun)) < side_ns) {
            for (int i = 0; i < sequence_batch; ++i)
                make_code_sequence(0x5eed, next + static_cast<std::uint64_t>(i), options, runner.sequences[i]);
            load_sequences(runner, sequence_batch);
            for (int i = 0; i < sequence_batch; ++i) {
                make_sequence_snapshot(0x5eed, next + static_cast<std::uint64_t>(i), snapshot);
                for (int run = 0; run < sequence_runs; ++run)
                    run_sequence(runner, i, snapshot, end);
            }
            next += sequence_batch;
            runs += static_cast<unsigned long long>(sequence_batch) * sequence_runs;
        }
        measured->alone = static_cast<double>(runs) / ns;
        return measured->alone;
    };
    const paired_ratio ratio = measure_paired_ratios({{checked, alone, nullptr}})[0];
    std::printf("sequence_rate: %.0f runs a second a worker checked, %.0f made and run alone (the last pair)\n",
                measured->checked * 1e9, measured->alone * 1e9);
    print_paired_ratio("sequences checked beside made and run alone", ratio);
    return 0;
}
