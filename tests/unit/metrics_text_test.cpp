// The run's figures in the Prometheus text format.
#include "report/metrics_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Fills a metrics_reading by hand, turns it into Prometheus text and checks the result. The first
// test looks for exact sample lines, then for the absence of samples where nothing was measured or
// counted, and last walks the text to see that each sample follows its family's TYPE line. The
// second test fills the figures with very wide values and compares the text's length with the room
// asked for. A reading only points to its places, counts, names and packages, so these must
// outlive the call that formats it.
std::string format(const metrics_reading& reading)
{
    // The room is worked out from the same processor count, package count and check names that the
    // formatter then walks, so the two calls must see the same reading.
    std::vector<char> text(
        size_metrics(reading.run.processors.set.count, reading.run.machine.count, reading.run.processors.check_names));
    // Only the returned length is copied, so the unused rest of the room never reaches the
    // searches.
    const size_t length = format_metrics(text.data(), text.size(), reading);
    return std::string(text.data(), length);
}

// Two processors, one failed (with its retests) and one never checked, and
// the machine checks that rose on the first; a package's temperature and the
// machine's.
TEST(metrics, every_sample_of_each_processor_and_package)
{
    // The first place has -1 for its group and its samples carry no group label; the second, group
    // 1 number 7, is labelled processor="7",group="1",package="1",core="2".
    const processor_place places[2] = {{{-1, 3}, 0, 3, 0, -1}, {{1, 7}, 1, 2, 1, -1}};
    processor_count counts[3] = {};
    counts[0].checks = 1200;
    counts[0].checks_by_check[0] = 1000;
    counts[0].checks_by_check[2] = 200;
    counts[0].checks_by_check[1] = 99;  // of a row the run does not have: no sample
    // Rows 0 and 2 have names and rows left out are null. A null name is what keeps the 99 counted
    // in row 1 out of the text.
    const char* const names[most_checks] = {"float", nullptr, "copy"};
    counts[0].failed = 2;
    counts[0].retests[1] = 10;
    counts[0].retests_failed[1] = 4;
    // Held in thousands of hertz: 3201500 comes out as 3201500000.
    counts[0].clock_last = 3201500;
    // Zero is a real reading here, so the zeroed counts must be set to -1, not read, before single
    // kinds are filled in.
    for (processor_count& count : counts)
        for (int kind = 0; kind < machine_check_kinds; ++kind)
            count.machine_checks_start[kind] = count.machine_checks_now[kind] = -1;
    // The sample is the rise since the start: 7 - 5 = 2.
    counts[0].machine_checks_start[machine_check_exceptions] = 5;
    counts[0].machine_checks_now[machine_check_exceptions] = 7;
    // Read and unchanged, so a sample of 0 is due, unlike a kind left at -1.
    counts[0].machine_checks_start[machine_check_deferred] = 0;
    counts[0].machine_checks_now[machine_check_deferred] = 0;
    // Temperatures are in thousandths of a degree and written to one decimal: 71450 becomes 71.5.
    // The sample takes this figure, not the 80000 before it. Package -1 is labelled "machine".
    const package_reading packages[2] = {{0, true, 80000, 71450, false, 0, 0, 0},
                                         {-1, true, 50000, -1500, false, 0, 0, 0}};
    settled_run settled = {};
    settled.version = "1.0.0";
    settled.seed = 0x2a;
    settled.start_utc = 1798138401;
    metrics_reading reading = {};
    reading.settled = &settled;
    reading.run.elapsed_ms = 12345;
    reading.running = true;
    // Differs from the first processor's 1200 on purpose of the check: the run's total is its own
    // figure, not a sum over processors.
    reading.run.checks = 1250;
    reading.run.failed = 2;
    reading.run.processors = {{places, 2}, counts, 0, names};
    reading.run.machine = {packages, 2};
    const std::string text = format(reading);
    for (const char* line : {
             "vecload_info{version=\"1.0.0\",seed=\"0x000000000000002a\"} 1",
             "vecload_start_time_seconds 1798138401",
             "vecload_run_seconds 12.345",
             "vecload_running 1",
             "vecload_run_checks_total 1250",
             "vecload_run_failed_checks_total 2",
             "vecload_checks_total{processor=\"3\",package=\"0\",core=\"3\"} 1200",
             "vecload_checks_total{processor=\"7\",group=\"1\",package=\"1\",core=\"2\"} 0",
             "vecload_failed_checks_total{processor=\"3\",package=\"0\",core=\"3\"} 2",
             "vecload_checks_by_check_total{processor=\"3\",package=\"0\",core=\"3\",check=\"float\"} 1000",
             "vecload_checks_by_check_total{processor=\"3\",package=\"0\",core=\"3\",check=\"copy\"} 200",
             "vecload_checks_by_check_total{processor=\"7\",group=\"1\",package=\"1\",core=\"2\",check=\"float\"} 0",
             "vecload_retests_total{processor=\"3\",package=\"0\",core=\"3\"} 10",
             "vecload_retests_failed_total{processor=\"3\",package=\"0\",core=\"3\"} 4",
             "vecload_verdict{processor=\"3\",package=\"0\",core=\"3\",verdict=\"failed\"} 1",
             "vecload_verdict{processor=\"3\",package=\"0\",core=\"3\",verdict=\"passed\"} 0",
             "vecload_verdict{processor=\"7\",group=\"1\",package=\"1\",core=\"2\",verdict=\"not_screened\"} 1",
             "vecload_clock_hertz{processor=\"3\",package=\"0\",core=\"3\"} 3201500000",
             "vecload_temperature_celsius{package=\"0\"} 71.5",
             "vecload_temperature_celsius{package=\"machine\"} -1.5",
             "vecload_machine_checks_total{processor=\"3\",package=\"0\",core=\"3\",kind=\"exceptions\"} 2",
             "vecload_machine_checks_total{processor=\"3\",package=\"0\",core=\"3\",kind=\"deferred\"} 0",
         })
        EXPECT_NE(std::string::npos, text.find(std::string(line) + "\n")) << line << "\n" << text;
    // None measured, none counted: no sample.
    EXPECT_EQ(std::string::npos, text.find("vecload_clock_hertz{processor=\"7\""));
    EXPECT_EQ(std::string::npos, text.find("kind=\"threshold\""));
    EXPECT_EQ(std::string::npos, text.find("check=\"double\""));
    EXPECT_EQ(std::string::npos, text.find("} 99\n"));
    // Every family is named and typed before its samples, and every sample's
    // family is one of them.
    std::istringstream lines(text);
    // Empty until the first TYPE line, so a sample ahead of it fails the comparison.
    std::string typed;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# TYPE ", 0) == 0) {
            // The name starts after the 7 characters of "# TYPE " and runs to the next space.
            typed = line.substr(7, line.find(' ', 7) - 7);
        } else if (line.rfind('#', 0) != 0) {
            // A sample's name ends at its labels or, without labels, at the space before its
            // value.
            EXPECT_EQ(typed, line.substr(0, line.find_first_of("{ "))) << line;
        }
    }
    reading.running = false;
    // The leading newline ties the match to the start of a line; a stopped run still gets a
    // sample, of 0.
    EXPECT_NE(std::string::npos, format(reading).find("\nvecload_running 0\n"));
}

// The room size_metrics gives holds every processor and package at its
// widest, with every check named by the longest name a row has.
TEST(metrics, the_room_holds_the_widest_processors_and_packages)
{
    const char* const longest = "a-check-of-a-name-longer-than-any";
    const char* names[most_checks];
    for (const char*& name : names)
        name = longest;
    for (const int processors : {1, 2, 64}) {
        SCOPED_TRACE(processors);
        const std::vector<processor_place> places(static_cast<size_t>(processors), widest_place);
        const std::vector<processor_count> counts(static_cast<size_t>(processors) + 1, make_widest_count());
        package_reading package = {};
        package.package = 2147483647;
        package.has_temperature = true;
        package.last_mc = -123456789012345678;
        const std::vector<package_reading> packages(4, package);
        settled_run settled = {};
        settled.version = "1.0.0";
        settled.seed = ~0ULL;
        settled.start_utc = -1;
        metrics_reading reading = {&settled, true, {}};
        reading.run.elapsed_ms = 1LL << 62;
        // The largest 64-bit value, 20 decimal digits.
        reading.run.checks = reading.run.failed = ~0ULL;
        reading.run.processors = {{places.data(), processors}, counts.data(), 0, names};
        reading.run.machine = {packages.data(), 4};
        const size_t size = size_metrics(processors, 4, names);
        // One byte more than the estimate, so that a text too long by a little can reach a length
        // of size and fail the check below.
        std::vector<char> text(size + 1);
        const size_t length = format_metrics(text.data(), text.size(), reading);
        EXPECT_LT(length, size);
        // What it writes is whole: the last sample ends its line.
        EXPECT_EQ('\n', text[length - 1]);
    }
}

}  // namespace
