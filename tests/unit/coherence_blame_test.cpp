// The processor that a run's wrong shared values have in common.
#include "report/coherence_blame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Small tables of wrong reads and writes on a made-up machine are turned into a line of text,
// which must name the processor they share, or none. blame_of builds the counts, has
// find_coherence_blame judge them and returns the text that append_coherence_blame wrote. Counts
// go by position in this table, not by processor number: position 2 is printed as processor 8.
const processor_place places[] = {{{-1, 0}, 0, 0, 0, 1}, {{-1, 1}, 0, 1, 0, 1}, {{-1, 8}, 1, 0, 0, 2}};
const processor_places machine = {places, 3};

// The wrong values each processor of the machine read and wrote: (read,
// written) for processors 0, 1 and 8, and those read outside the set.
struct counted {
    // Positions 0 to 2 follow the places above; position 3 holds what falls outside the set.
    unsigned long long read[4];
    unsigned long long written[4];
};

std::string blame_of(const counted& c)
{
    // One more than the machine's three places, for the counts outside the set.
    std::vector<processor_count> counts(4);
    for (int p = 0; p < 4; ++p) {
        counts[static_cast<size_t>(p)].coherence_read_wrong = c.read[p];
        counts[static_cast<size_t>(p)].coherence_written_wrong = c.written[p];
    }
    const processor_reading reading = {machine, counts.data()};
    char text[256];
    line_buffer line = start_line(text, sizeof text);
    append_coherence_blame(line, find_coherence_blame(reading), machine);
    end_line(line);
    return text;
}

TEST(coherence_blame, names_the_processor_that_every_wrong_value_has_in_common)
{
    // In the second case all six wrong reads fall on position 2 while the writes split three and
    // three, so only the reader is common. In the last, a single read outside the set is enough to
    // clear processor 0.
    const struct {
        const char* what;
        counted counts;
        const char* blame;
    } cases[] = {
        {"none", {{0, 0, 0, 0}, {0, 0, 0, 0}}, "\n"},
        {"one reader reads wrong from every writer",
         {{0, 0, 6, 0}, {3, 3, 0, 0}},
         "; every wrong shared value was read on processor 8 (package 1, core 0)\n"},
        {"one writer's values arrive wrong at every reader",
         {{2, 0, 5, 0}, {0, 7, 0, 0}},
         "; every wrong shared value was written on processor 1 (package 0, core 1)\n"},
        {"one pair: moved from the writer to the reader",
         {{4, 0, 0, 0}, {0, 0, 4, 0}},
         "; every wrong shared value was moved from processor 8 (package 1, core 0) to processor 0 (package 0, core "
         "0)\n"},
        {"a processor's own slot: reader and writer at once",
         {{0, 2, 0, 0}, {0, 2, 0, 0}},
         "; every wrong shared value was read on processor 1 (package 0, core 1)\n"},
        {"counter faults name no writer, the reader still is blamed",
         {{0, 0, 3, 0}, {0, 0, 0, 0}},
         "; every wrong shared value was read on processor 8 (package 1, core 0)\n"},
        {"spread over readers and writers: no one to blame", {{1, 1, 1, 0}, {1, 1, 1, 0}}, "\n"},
        {"a reader outside the set shares the blame with no one", {{2, 0, 0, 1}, {0, 0, 0, 0}}, "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.blame, blame_of(c.counts)) << c.what;
}

}  // namespace
