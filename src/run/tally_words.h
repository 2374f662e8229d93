// A tally as words: a count whose every field is a 64-bit counter, held
// as that many atomic words on cache lines of its own, each word added to
// and read whole with no lock. The count is the one list of its fields;
// the tally holds it, and is read back into it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>

template <typename counts> struct alignas(64) tally_words {
    static constexpr std::size_t count = sizeof(counts) / sizeof(long long);
    static_assert(sizeof(counts) == count * sizeof(long long), "a count of 64-bit counters alone");
    std::atomic<long long> words[count];
};

// The word of `tally` that holds the field at `offset` of its count
// (offsetof(counts, field)), or the `index`th of an array there.
template <typename counts>
std::atomic<long long>& find_word(tally_words<counts>& tally, std::size_t offset, int index = 0)
{
    return tally.words[offset / sizeof(long long) + static_cast<std::size_t>(index)];
}

template <typename counts>
void add_to_word(tally_words<counts>& tally, std::size_t offset, long long amount, int index = 0)
{
    find_word(tally, offset, index).fetch_add(amount, std::memory_order_relaxed);
}

// The tally as it is now, word by word. Async-signal-safe.
template <typename counts> counts read_words(const tally_words<counts>& tally)
{
    long long words[tally_words<counts>::count];
    for (std::size_t word = 0; word < tally_words<counts>::count; ++word)
        words[word] = tally.words[word].load(std::memory_order_relaxed);
    counts read;
    std::memcpy(&read, words, sizeof words);
    return read;
}

// The first `n` of `tallies` summed, word by word. Async-signal-safe.
template <typename counts> counts sum_words(const tally_words<counts>* tallies, int n)
{
    unsigned long long words[tally_words<counts>::count] = {};
    for (int i = 0; i < n; ++i)
        for (std::size_t word = 0; word < tally_words<counts>::count; ++word)
            words[word] += static_cast<unsigned long long>(tallies[i].words[word].load(std::memory_order_relaxed));
    counts sum;
    std::memcpy(&sum, words, sizeof words);
    return sum;
}
