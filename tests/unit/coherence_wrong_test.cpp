// The line for a wrong value read in a shared line, and the processor that
// a run's wrong values have in common.
#include "report/coherence_wrong.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A writer is given as an index into this array, a reader by its own number, so processor 8, at
// index 2, keeps the two apart: a mix-up of index and number would show in the text. It also sits
// alone in package 1.
const processor_place places[] = {{{-1, 0}, 0, 0, 0, 1}, {{-1, 1}, 0, 1, 0, 1}, {{-1, 8}, 1, 0, 0, 2}};
// Holds a pointer to the array above and its length, which must stay in step with the entries
// there.
const processor_places machine = {places, 3};

// Formats into a local buffer; the return copies the text into a string, so nothing points at the
// buffer afterwards.
std::string line_of(const coherence_wrong& wrong)
{
    char text[512];
    format_coherence_wrong(text, sizeof text, wrong, machine);
    return text;
}

TEST(coherence_wrong, names_the_check_the_place_both_processors_and_the_values)
{
    const struct {
        // The initialiser runs: check, line or box, slot or word, value found, value due, reader,
        // writer's index (-1 for none), distance, failed checks since the last line, clock in kHz,
        // whether a temperature is known, and that temperature in thousandths of a degree. In the
        // counter case 3190000 prints as 3.19 GHz and 70600 rounds to 71. A zero count or clock,
        // or a false flag, leaves its part out of the line.
        coherence_wrong wrong;
        const char* line;
    } cases[] = {
        {{"slot", 5, 2, 0x0123456789abcdefULL, 0x0123456789abc000ULL, {-1, 1}, 0, "cache", 0, 0, false, 0},
         "vecload: wrong result on processor 1 (package 0, core 1): coherence slot check, line 5, slot 2, value of "
         "processor 0 (package 0, core 0), cache distance: is 0x0123456789abcdef, due 0x0123456789abc000\n"},
        // The counter is every sharer's adds, and a count.
        {{"counter", 0, 0, 809, 808, {-1, 8}, -1, "machine", 3, 3190000, true, 70600},
         "vecload: wrong result on processor 8 (package 1, core 0): coherence counter check, the sharers' adds, "
         "machine distance: is 809, due 808; 3 checks failed since the last line; at 3.19 GHz, 71 \xc2\xb0"
         "C\n"},
        {{"lock", 0, 6, 1, 2, {-1, 0}, 2, "machine", 1, 0, false, 0},
         "vecload: wrong result on processor 0 (package 0, core 0): coherence lock check, word 6, value of processor "
         "8 (package 1, core 0), machine distance: is 0x0000000000000001, due 0x0000000000000002; 1 check failed "
         "since the last line\n"},
        {{"message", 3, 4, 0xff, 0xfe, {-1, 8}, 1, "package", 0, 0, false, 0},
         "vecload: wrong result on processor 8 (package 1, core 0): coherence message check, box 3, word 4, value "
         "of processor 1 (package 0, core 1), package distance: is 0x00000000000000ff, due 0x00000000000000fe\n"},
        // A reader outside the set, a writer the value does not name.
        {{"slot", 0, 7, 0, 1, {-1, 30}, -1, "core", 0, 0, false, 0},
         "vecload: wrong result on processor 30: coherence slot check, line 0, slot 7, value of no known processor, "
         "core distance: is 0x0000000000000000, due 0x0000000000000001\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line, line_of(c.wrong));
}

// The wrong values each processor of the machine read and wrote: (read,
// written) for processors 0, 1 and 8, and those read outside the set.
struct counted {
    // Indexed like the machine's places, with index 3, one past the last of them, for readers
    // outside the set.
    unsigned long long read[4];
    unsigned long long written[4];
};

std::string blame_of(const counted& c)
{
    // One entry more than the machine has processors, since the last takes the outsiders' counts.
    std::vector<processor_count> counts(4);
    for (int p = 0; p < 4; ++p) {
        counts[static_cast<size_t>(p)].coherence_read_wrong = c.read[p];
        counts[static_cast<size_t>(p)].coherence_written_wrong = c.written[p];
    }
    // Only points at the counts, so the vector has to outlive the search for the blame.
    const processor_reading reading = {machine, counts.data()};
    char text[256];
    line_buffer line = start_line(text, sizeof text);
    append_coherence_blame(line, find_coherence_blame(reading), machine);
    // When no processor is blamed, the finished text is a bare newline, as several cases expect.
    end_line(line);
    return text;
}

TEST(coherence_blame, names_the_processor_that_every_wrong_value_has_in_common)
{
    const struct {
        const char* what;
        // Blame needs one processor to hold the whole total: reads {4, 0, 0, 0} with writes {0, 0,
        // 4, 0} name index 0 as reader and index 2 as writer, hence "moved from processor 8 to
        // processor 0". Reads {2, 0, 0, 1} have no single reader, so no one is named.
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
