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
};

inline paired_ratio measure_paired_ratio(const measured_side& first, const measured_side& second)
{
    constexpr int pairs = ratio_pairs;
    std::vector<double> ratios;
    for (int pair = 0; pair < pairs; ++pair) {
        double a = 0, b = 0;
        if (pair % 2 == 0) {
            a = first();
            b = second();
        } else {
            b = second();
            a = first();
        }
        ratios.push_back(a / b);
    }
    std::sort(ratios.begin(), ratios.end());
    return {ratios[pairs / 2], ratios[pairs / 4], ratios[pairs - 1 - pairs / 4]};
}

inline void print_paired_ratio(const char* what, const paired_ratio& ratio)
{
    std::printf("%s: %.3f (quartiles of %d pairs: %.3f to %.3f)\n", what, ratio.median, ratio_pairs, ratio.low,
                ratio.high);
}
