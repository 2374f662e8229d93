/*
 * Makes the patterns of the copy check and, in one pass, checks a buffer against the old one while
 * writing the new. The caller keeps the last pattern and the seed, and passes what
 * follow_copy_pattern returns to check_and_refill. The seed moves only when a fresh pattern is
 * made, not for an inverse.
 */
#include "worker/copy_round.h"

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
    // An odd step is never 0, the mark of no pattern, and its multiples do not repeat modulo 2^64.
    return {base, mix() | 1, 0};
}

copy_pattern follow_copy_pattern(const copy_pattern& last, std::uint64_t& seed)
{
    if (last.step != 0 && last.inverted == 0)
        return {last.base, last.step, ~std::uint64_t{0}};
    return make_copy_pattern(seed);
}

long long check_and_refill(std::uint64_t* words, std::size_t count, const copy_pattern* due, const copy_pattern& next,
                           copy_fault* first)
{
    enum { block = 64 };
    long long wrong = 0;
    for (std::size_t at = 0; at < count; at += block) {
        const std::size_t end = count - at < block ? count : at + block;
        if (due) {
            // Differences are gathered without a branch; the slower search runs only in a block
            // that has one.
            std::uint64_t differs = 0;
            for (std::size_t i = at; i < end; ++i)
                differs |= words[i] ^ find_pattern_word(*due, i);
            for (std::size_t i = at; differs != 0 && i < end; ++i) {
                const std::uint64_t expected = find_pattern_word(*due, i);
                if (words[i] == expected)
                    continue;
                if (wrong++ == 0)
                    *first = {static_cast<long long>(i * sizeof(std::uint64_t)), words[i], expected};
            }
        }
        for (std::size_t i = at; i < end; ++i)
            words[i] = find_pattern_word(next, i);
    }
    return wrong;
}
