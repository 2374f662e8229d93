#include "checks/copy_round.h"

#include <cstring>

#include "stretch/copy_way.h"

copy_pattern make_copy_pattern(std::uint64_t& seed)
{
    // SplitMix64, twice: a base and a step.
    auto mix = [&seed]() {
        std::uint64_t z = seed += 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    const std::uint64_t base = mix();
    return {base, mix() | 1, 0};
}

copy_pattern follow_copy_pattern(const copy_pattern& last, std::uint64_t& seed)
{
    if (last.step != 0 && last.inverted == 0)
        return {last.base, last.step, ~std::uint64_t{0}};
    return make_copy_pattern(seed);
}

// Four words at a time, in two of the compiler's 16-byte vectors (SSE2 or
// NEON registers; plain words where there are none): each lane's pattern
// value stepped on by four steps, with no multiplication in the loop.
using two_words = std::uint64_t __attribute__((vector_size(16)));

// The pattern's words `word` to `word` + 3, uninverted, and the step of four.
// Passed by reference: a vector by value takes an ABI that differs with the
// instruction set.
static void start_pattern(const copy_pattern& pattern, std::size_t word, two_words& low, two_words& high,
                          two_words& step)
{
    const std::uint64_t first = pattern.base + word * pattern.step;
    low = two_words{first, first + pattern.step};
    high = two_words{first + 2 * pattern.step, first + 3 * pattern.step};
    step = two_words{4 * pattern.step, 4 * pattern.step};
}

// Whether words `at` to `end` (a multiple of four past it) hold `due`.
static bool holds_pattern(const std::uint64_t* words, std::size_t at, std::size_t end, const copy_pattern& due)
{
    two_words low, high, step, held_low, held_high, differs = {};
    start_pattern(due, at, low, high, step);
    const two_words inverted = {due.inverted, due.inverted};
    for (std::size_t i = at; i < end; i += 4, low += step, high += step) {
        std::memcpy(&held_low, words + i, sizeof held_low);
        std::memcpy(&held_high, words + i + 2, sizeof held_high);
        differs |= (held_low ^ low ^ inverted) | (held_high ^ high ^ inverted);
    }
    return (differs[0] | differs[1]) == 0;
}

static void fill_pattern(std::uint64_t* words, std::size_t at, std::size_t end, const copy_pattern& next)
{
    two_words low, high, step;
    start_pattern(next, at, low, high, step);
    const two_words inverted = {next.inverted, next.inverted};
    for (std::size_t i = at; i < end; i += 4, low += step, high += step) {
        const two_words made_low = low ^ inverted, made_high = high ^ inverted;
        std::memcpy(words + i, &made_low, sizeof made_low);
        std::memcpy(words + i + 2, &made_high, sizeof made_high);
    }
}

long long check_and_refill(std::uint64_t* words, std::size_t count, const copy_pattern* due, const copy_pattern& next,
                           copy_fault* first)
{
    enum { block = 64 };
    long long wrong = 0;
    for (std::size_t at = 0; at < count; at += block) {
        const std::size_t end = count - at < block ? count : at + block;
        // The block's last words that do not make four, one by one.
        const std::size_t fours = at + (end - at) / 4 * 4;
        bool held = !due || holds_pattern(words, at, fours, *due);
        for (std::size_t i = fours; due && i < end; ++i)
            held = held && words[i] == find_pattern_word(*due, i);
        for (std::size_t i = at; !held && i < end; ++i) {
            const std::uint64_t expected = find_pattern_word(*due, i);
            if (words[i] == expected)
                continue;
            if (wrong++ == 0)
                *first = {static_cast<long long>(i * sizeof(std::uint64_t)), words[i], expected};
        }
        fill_pattern(words, at, fours, next);
        for (std::size_t i = fours; i < end; ++i)
            words[i] = find_pattern_word(next, i);
    }
    return wrong;
}

void run_copy_pairs(const copy_way& way, unsigned char* near, unsigned char* far, std::size_t bytes)
{
    unsigned char* shifted = far + way.shift;
    for (int pair = count_copy_pairs(bytes); pair > 0; --pair) {
        way.run(shifted, near, bytes);
        way.run(near, shifted, bytes);
    }
}

long long run_copy_round(const copy_way& way, unsigned char* near, unsigned char* far, std::size_t bytes,
                         const copy_pattern* due, const copy_pattern& next, copy_fault* first)
{
    // The buffers are 64-byte aligned, so their words are too.
    auto* words = reinterpret_cast<std::uint64_t*>(near);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    const long long wrong = check_and_refill(words, bytes / sizeof(std::uint64_t), due, next, first);
    run_copy_pairs(way, near, far, bytes);
    return wrong;
}
