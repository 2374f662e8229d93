// Two sides of a comparison measured in pairs, side by side (in turn
// first), so that the machine's drift between benchmarks taken apart
// cancels: the median of the pairs' ratios and their quartiles.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

// Operations per nanosecond of one run of a side of a pair.
using measured_side = std::function<double()>;

// `run(count)` timed, in operations per nanosecond, `count` grown until a
// run takes some 5 ms, so that the clock's reading is nothing beside it.
inline measured_side time_side(std::function<void(unsigned long long)> run, double operations_per_count)
{
    unsigned long long count = 1;
    for (;;) {
        const auto begun = std::chrono::steady_clock::now();
        run(count);
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begun).count();
        if (ns > 5e6 || count > 1ull << 40)
            break;
        count *= 2;
    }
    return [run = std::move(run), operations_per_count, count] {
        const auto begun = std::chrono::steady_clock::now();
        run(count);
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begun).count();
        return operations_per_count * static_cast<double>(count) / ns;
    };
}

inline constexpr int ratio_pairs = 21;

struct paired_ratio {
    double median, low, high;
    int pairs;
};

// A comparison of two sides, and what readies them before each pair
// (nothing, or state that the other comparisons' pairs moved), untimed.
struct side_pair {
    measured_side first, second;
    std::function<void()> prepare;
};

// Every comparison's ratio from `pairs` pairs, pair k of each taken before
// pair k + 1 of any, so that each comparison's pairs spread over the whole
// measurement: a second in which the machine is busier moves a pair of
// every comparison, not every pair of one, and two runs see the machine
// alike.
inline std::vector<paired_ratio> measure_paired_ratios(const std::vector<side_pair>& comparisons,
                                                       int pairs = ratio_pairs)
{
    std::vector<std::vector<double>> ratios(comparisons.size());
    for (int pair = 0; pair < pairs; ++pair)
        for (std::size_t c = 0; c < comparisons.size(); ++c) {
            const side_pair& sides = comparisons[c];
            if (sides.prepare)
                sides.prepare();
            double a = 0, b = 0;
            if (pair % 2 == 0) {
                a = sides.first();
                b = sides.second();
            } else {
                b = sides.second();
                a = sides.first();
            }
            ratios[c].push_back(a / b);
        }
    std::vector<paired_ratio> measured;
    for (std::vector<double>& each : ratios) {
        std::sort(each.begin(), each.end());
        measured.push_back({each[pairs / 2], each[pairs / 4], each[pairs - 1 - pairs / 4], pairs});
    }
    return measured;
}

inline void print_paired_ratio(const char* what, const paired_ratio& ratio)
{
    std::printf("%s: %.3f (quartiles of %d pairs: %.3f to %.3f)\n", what, ratio.median, ratio.pairs, ratio.low,
                ratio.high);
}
