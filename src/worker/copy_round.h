// A round of the copy check: the pattern a buffer is filled with, made again
// from its seed to check it, and the one pass that checks what the last
// round left in a buffer and fills it anew. Pure, over the memory it is
// given, so that tests can hand it any fault.
#pragma once

#include <cstddef>
#include <cstdint>

// Word i of a pattern is base + i * step, step odd, every bit inverted
// where `inverted` is all ones: every word of a buffer differs from every
// other, so that a word read from the wrong place is seen. A buffer's next
// round has the same words inverted, so that every bit of every word meets
// both of its values, and the one after new ones from the seed.
struct copy_pattern {
    std::uint64_t base;
    std::uint64_t step;  // 0 for no pattern yet
    std::uint64_t inverted;
};

// The pattern of `seed`, and the seed after it.
copy_pattern make_copy_pattern(std::uint64_t& seed);

// The pattern of the round after `last`'s: its inverse, or after that a new
// one from `seed`.
copy_pattern follow_copy_pattern(const copy_pattern& last, std::uint64_t& seed);

constexpr std::uint64_t find_pattern_word(const copy_pattern& pattern, std::size_t word)
{
    return (pattern.base + word * pattern.step) ^ pattern.inverted;
}

// The first wrong word a check found: its byte offset, what it held and
// what was due.
struct copy_fault {
    long long offset;
    std::uint64_t found;
    std::uint64_t due;
};

// Checks that the `count` words at `words` hold `due` (none to check where
// it is null), then fills them with `next`, 512 bytes at a time, so that
// each block is read and written while in the nearest cache. Returns the
// wrong words, the first of them in `first`.
long long check_and_refill(std::uint64_t* words, std::size_t count, const copy_pattern* due, const copy_pattern& next,
                           copy_fault* first);

// The copies of a round: there and back, so many times.
enum { copy_pairs_per_round = 4 };
