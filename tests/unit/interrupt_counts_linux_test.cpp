// The machine checks of /proc/interrupts, line by line.
#include "system/linux/interrupt_counts_linux.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "system/platform.h"

namespace {

// Every line of `text` taken, for the processors `numbers`; the counts by
// processor and kind, -1 where none was told.
std::vector<long long> take_file(const std::string& text, const std::vector<int>& numbers)
{
    std::vector<long long> counts(numbers.size() * machine_check_kinds, -1);
    static interrupt_columns columns;
    columns.count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        take_interrupt_line(columns, line.data(), line.size(), numbers.data(), static_cast<int>(numbers.size()),
                            counts.data());
    return counts;
}

// An x86 machine's, with processor 2 offline (no column), and the lines
// around the machine checks that are not theirs.
const char* const four_online =
    "           CPU0       CPU1       CPU3       CPU4       \n"
    "  0:         36          0          0          0   IO-APIC   2-edge      timer\n"
    " NMI:          0          0          0          0   Non-maskable interrupts\n"
    " MCE:          3          0         12          0   Machine check exceptions\n"
    " MCP:        614        614        614        614   Machine check polls\n"
    " THR:          0          1          0          0   Threshold APIC interrupts\n"
    " DFR:          0          0          0          7   Deferred Error APIC interrupts\n"
    " ERR:          0\n"
    " MIS:          0\n";

TEST(interrupt_counts, machine_checks_by_processor_and_kind)
{
    // (what, the file, the processors asked for, their counts: exceptions, threshold, deferred each)
    const struct {
        const char* what;
        const char* text;
        std::vector<int> numbers;
        std::vector<long long> counts;
    } cases[] = {
        {"every kind, an offline processor without a column",
         four_online,
         {0, 1, 2, 3, 4},
         {3, 0, 0, 0, 1, 0, -1, -1, -1, 12, 0, 0, 0, 0, 7}},
        {"a few of the processors", four_online, {1, 4}, {0, 1, 0, 0, 0, 7}},
        {"an Intel machine's: no deferred errors",
         "            CPU0       CPU1\n MCE:          0          5   Machine check exceptions\n"
         " THR:          2          0   Threshold APIC interrupts\n",
         {0, 1},
         {0, 2, -1, 5, 0, -1}},
        {"an ARM machine's: none of them",
         "           CPU0       CPU1\n 11:     123    456     GICv3  27 Level\n"
         "IPI0:       9       9       Rescheduling interrupts\n",
         {0, 1},
         {-1, -1, -1, -1, -1, -1}},
        {"a line cut short counts the columns it has",
         "      CPU0   CPU1   CPU2\n MCE:    4    5\n",
         {0, 1, 2},
         {4, -1, -1, 5, -1, -1, -1, -1, -1}},
        {"no header: nothing", " MCE:    4    5\n", {0, 1}, {-1, -1, -1, -1, -1, -1}},
        {"an empty file", "", {0}, {-1, -1, -1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.counts, take_file(c.text, c.numbers)) << c.what;
}

}  // namespace
