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

// The copies of a round on a buffer of `bytes`: there and back so many
// times that the round moves some 16 MiB, and its one pass of the check is
// little beside them (8 times at the least, 64 at the most), so that a
// round on a buffer of the last level takes milliseconds and one of the
// first still moves a megabyte or more.
constexpr int count_copy_pairs(std::size_t bytes)
{
    const std::size_t pairs = (std::size_t{16} << 20) / (2 * bytes);
    return pairs < 8 ? 8 : pairs > 64 ? 64 : static_cast<int>(pairs);
}

struct copy_way;

// A round on a buffer of `bytes` at `near` and its partner `far` (the
// way's shift not yet added): checks what the last round left at near
// against `due` and fills it with `next` (check_and_refill), then copies it
// by `way` to far and back count_copy_pairs times. Returns the wrong words.
long long run_copy_round(const copy_way& way, unsigned char* near, unsigned char* far, std::size_t bytes,
                         const copy_pattern* due, const copy_pattern& next, copy_fault* first);

// The round's copies alone, for the benchmarks to set beside it.
void run_copy_pairs(const copy_way& way, unsigned char* near, unsigned char* far, std::size_t bytes);
