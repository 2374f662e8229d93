// The run's figures in the Prometheus text format.
#include "report/metrics_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::string format(const metrics_reading& reading)
{
    std::vector<char> text(size_metrics(reading.processors.set.count, reading.machine.count));
    const size_t length = format_metrics(text.data(), text.size(), reading);
    return std::string(text.data(), length);
}

// Two processors, one failed (with its retests) and one never checked, and
// the machine checks that rose on the first; a package's temperature and the
// machine's.
TEST(metrics, every_sample_of_each_processor_and_package)
{
    const processor_place places[2] = {{{-1, 3}, 0, 3, 0, -1}, {{1, 7}, 1, 2, 1, -1}};
    processor_count counts[3] = {};
    counts[0].checks = 1200;
    counts[0].failed = 2;
    counts[0].retests[1] = 10;
    counts[0].retests_failed[1] = 4;
    counts[0].clock_last = 3201500;
    for (processor_count& count : counts)
        for (int kind = 0; kind < machine_check_kinds; ++kind)
            count.machine_checks_start[kind] = count.machine_checks_now[kind] = -1;
    counts[0].machine_checks_start[machine_check_exceptions] = 5;
    counts[0].machine_checks_now[machine_check_exceptions] = 7;
    counts[0].machine_checks_start[machine_check_deferred] = 0;
    counts[0].machine_checks_now[machine_check_deferred] = 0;
    const package_reading packages[2] = {{0, true, 80000, 71450, false, 0, 0, 0},
                                         {-1, true, 50000, -1500, false, 0, 0, 0}};
    settled_run settled = {};
    settled.version = "1.0.0";
    settled.seed = 0x2a;
    settled.start_utc = 1798138401;
    metrics_reading reading = {};
    reading.settled = &settled;
    reading.elapsed_ms = 12345;
    reading.running = true;
    reading.checks = 1250;
    reading.failed = 2;
    reading.processors = {{places, 2}, counts};
    reading.machine = {packages, 2};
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
    // Every family is named and typed before its samples, and every sample's
    // family is one of them.
    std::istringstream lines(text);
    std::string typed;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# TYPE ", 0) == 0) {
            typed = line.substr(7, line.find(' ', 7) - 7);
        } else if (line.rfind('#', 0) != 0) {
            EXPECT_EQ(typed, line.substr(0, line.find_first_of("{ "))) << line;
        }
    }
    reading.running = false;
    EXPECT_NE(std::string::npos, format(reading).find("\nvecload_running 0\n"));
}

}  // namespace
