// The record of a run, written from a table of runs and parsed back as JSON.
#include "report/record_layout.h"

#include "checks/check_table.h"
#include "checks/coherence_check.h"
#include "checks/copy_check.h"
#include "checks/lanes_check.h"
#include "common/lane_bits.h"
#include "common/utc_date.h"
#include "unit/check_names.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Fills the facts and the end of a run by hand, has format_record write them as one JSON line, and
// compares the parsed members with expected values; a first test checks UTC text by itself. The
// tests share one path: counted_machine gives the processors' tallies, make_facts what was known
// at the start, make_end the totals, and parse_record writes and parses. Facts, readings and ends
// hold pointers to arrays of the test, so these must outlive the call. Slot i of the end's parts
// belongs to slot i of the facts' parts. Many cases turn on zero against null: a count of none
// against a figure nobody told.
TEST(utc, dates_and_times_in_rfc_3339)
{
    // (seconds since 1970, text)
    const struct {
        // Wider than 32 bits for a reason: 4107542399 is past the largest signed 32-bit number,
        // 2147483647. The negative case, one second before 1970, needs division that rounds down,
        // or the day and the time would come out wrong.
        long long seconds;
        // The dates sit on the edges of the leap rule: 2000 divides by 400 and has a 29 February,
        // while 2100 divides by 100 alone and has none, so its 28 February is the month's last
        // day.
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},          {951782400, "2000-02-29T00:00:00Z"},
        {1798138401, "2026-12-24T18:53:21Z"}, {4107542399, "2100-02-28T23:59:59Z"},
        {1709251199, "2024-02-29T23:59:59Z"}, {-1, "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        // The text takes 20 characters and its terminating null, 21 bytes in all, for years of
        // four digits.
        char text[24];
        format_utc(c.seconds, text);
        EXPECT_STREQ(c.text, text) << c.seconds;
    }
}

// A machine of two processors of one core, as one reading of the tallies saw them.
struct counted_machine {
    // Both places are package 0, core 2, as threads 0 and 1. The -1 before the processor's number
    // is its group, which the record gives as null.
    processor_place places[2] = {{{-1, 4}, 0, 2, 0, -1}, {{-1, 12}, 0, 2, 1, -1}};
    // One tally more than there are places: the last is for checks that ran outside the listed
    // processors. It has no entry in the record's processors.
    processor_count counts[3] = {};
    // The run's one check, the lanes of floats, by its row.
    const char* names[most_checks] = {"float"};
    // This points into the object's own arrays. A copy of a counted_machine would still read the
    // arrays of the one it was copied from, so the tests build each in place and pass on its
    // reading alone.
    processor_reading reading = {{places, 2}, counts, 0, names};

    // Processor 4's clock was measured (3.1 to 3.3 GHz) and the system
    // counts its throttling and tells it online; processor 12's was not, and
    // it does not.
    counted_machine(unsigned long long checks4, unsigned long long failed4, unsigned long long checks12,
                    unsigned long long failed12)
    {
        // The total and the row of floats get the same number, since the record gives both. A test
        // that spreads the checks over other rows has to empty this one itself.
        counts[0].checks = counts[0].checks_by_check[check_float] = checks4;
        counts[0].failed = failed4;
        // In kHz, chosen to show rounding to the nearest MHz: 3100400 gives 3100 and 3299600 gives
        // 3300. The mean is the sum over the samples, 32001000 / 10 = 3200100, so 3200.
        counts[0].clock_least = 3100400;
        counts[0].clock_most = 3299600;
        counts[0].clock_sum = 32001000;
        counts[0].clock_samples = 10;
        counts[0].clock_last = 3200000;
        counts[0].clock_last_ms = 9000;
        counts[0].throttled = 2;
        counts[0].presence_told = 1;
        counts[1].checks = counts[1].checks_by_check[check_float] = checks12;
        counts[1].failed = failed12;
        // A count of -1 means the system does not tell it and becomes null; a 0 would claim that
        // there was no throttling. Processor 12 also keeps zero clock samples, so its clock is
        // null too.
        counts[1].throttled = counts[2].throttled = -1;
        // All three tallies start with unread machine checks. Left at 0 they would count as read,
        // and the record would give a start and an end of 0 in place of null.
        for (processor_count& count : counts)
            for (int kind = 0; kind < machine_check_kinds; ++kind)
                count.machine_checks_start[kind] = count.machine_checks_now[kind] = -1;
    }
};

// Package 0's temperature and power over the run, and the machine's
// temperature alone.
const package_reading packages[] = {{0, true, 71449, 69000, true, 120250, 131000, 118000},
                                    {-1, true, 55000, 54000, false, 0, 0, 0}};
const machine_reading sensed = {packages, 2};

json parse_record(const record_facts& facts, const record_end& end)
{
    // 64 KiB is room enough for the records of these small machines; the test of the widest
    // processors takes a larger buffer of its own.
    std::vector<char> text(1 << 16);
    // The length counts the closing newline but not the terminating null, as the next two checks
    // hold.
    const size_t length = format_record(text.data(), text.size(), facts, end);
    EXPECT_EQ(std::strlen(text.data()), length);
    EXPECT_EQ('\n', text[length - 1]);
    // The search stops one byte short of the end, so the closing newline is not found and a
    // newline anywhere earlier is. One record to a line lets a reader split a file of them at
    // newlines.
    EXPECT_EQ(nullptr, std::memchr(text.data(), '\n', length - 1)) << "one line";
    // The parser throws on malformed JSON, which fails the test, so bad escaping shows here before
    // any member is compared.
    return json::parse(std::string(text.data(), length));
}

// Seven arguments, as argc in make_facts says. They hold quotes, a backslash and a control byte to
// escape, a valid two-byte UTF-8 letter to keep, and two bytes that are not valid UTF-8: each of
// those must come out as U+FFFD (ef bf bd), as JSON text has to be valid Unicode.
const char* const command[] = {"vecload",     "--for",      "10", "--record", "\"run\"\\\x01.json",
                               "caf\xc3\xa9", "bad\xff\xc3"};

// What the launch settled for the test's runs.
const settled_run settled = {"1.0.0", 1798138401, 2, 0, 0, 123456789, 10};

// Returns a fresh value that each test may change, but its settled and argv point to the shared
// constants. A test that needs other settings copies `settled`, changes the copy and points
// facts.settled at it.
record_facts make_facts()
{
    processor_model model = {};
    std::strcpy(model.model, "AMD EPYC 7B13 \"64-Core\"");
    std::strcpy(model.microcode, "0xa0011d1");
    record_facts facts = {};
    facts.settled = &settled;
    facts.argc = 7;
    facts.argv = command;
    facts.unit = "SSE";
    facts.chains = 1;
    facts.lanes = 4;
    facts.model = model;
    facts.name = {"node-7", "6.1.0-28-amd64"};
    // Fills the parts and returns how many there are. Their order matters: tests put the wrong
    // lanes in the end's parts[0], which works because the lanes' part is first.
    facts.part_count = list_record_parts(default_checks, facts.parts);
    return facts;
}

// The end of a run, its parts' values none.
record_end make_end(long long elapsed_ms, int status, bool stopped, unsigned long long checks,
                    unsigned long long failed, const processor_reading& processors, const machine_reading& machine)
{
    // Starting from zeros leaves each part with no kept values and none dropped, so a test sets
    // just the slots it needs.
    record_end end = {};
    end.run.elapsed_ms = elapsed_ms;
    end.exit_status = status;
    end.stopped = stopped;
    end.run.checks = checks;
    end.run.failed = failed;
    end.run.processors = processors;
    end.run.machine = machine;
    return end;
}

// A wrong lane as the lanes' check finds it and the record keeps it: the
// lane of `chain` (of chain + 1) found with `found` where `due` was due.
kept_value keep_lane(long long elapsed_ms, processor_number began, processor_number checked, value_kind kind, int chain,
                     int lane, lane_bits found, lane_bits due, long long clock_khz, bool hot, long long millicelsius)
{
    // A vector is taken as 64 bytes whatever the run's unit: 16 lanes of a 4-byte kind or 8 lanes
    // of an 8-byte kind.
    const int bytes = find_lane_bytes(kind), lanes = 64 / bytes;
    const worker_stretch stretch = {nullptr, "", chain + 1, lanes, shape_default, kind};
    // Two images of the chains, as found and as due, 64 bytes to a chain. For chain 28 that is 29
    // chains, 1856 bytes.
    std::vector<unsigned char> is(static_cast<size_t>(stretch.chains * 64)), was(is.size());
    // Both images first hold the due value in each lane, so that the one lane changed afterwards
    // is the sole difference and must be the finding's first value.
    for (int at = 0; at < stretch.chains * lanes; ++at) {
        store_lane(is.data(), at, bytes, due);
        store_lane(was.data(), at, bytes, due);
    }
    // Lanes are numbered through all chains: chain 28, lane 15 of 16 is 28 * 16 + 15 = 463, the
    // last of 464. The finding has to split that back into chain and lane.
    store_lane(is.data(), chain * lanes + lane, bytes, found);
    finding wrong = describe_wrong_lanes({is.data(), was.data(), &stretch, began, checked, false});
    // The clock and the temperature are put into the head before keep_value reads it; set later,
    // they would be missing from the kept value.
    wrong.head.clock_khz = clock_khz;
    wrong.head.has_temperature = hot;
    wrong.head.millicelsius = millicelsius;
    return keep_value(wrong.head, wrong.values[0], elapsed_ms);
}

TEST(record, a_healthy_run_of_a_set_length)
{
    counted_machine machine(700, 0, 650, 0);
    // The total of 1350 is 700 + 650. It is given by hand, not summed from the tallies, so a test
    // that changes one has to keep the other in step.
    const json record = parse_record(make_facts(), make_end(10004, 0, false, 1350, 0, machine.reading, sensed));
    // The number of the record's format, not of the run. It is checked here and in the run of
    // kinds, so both change with it.
    EXPECT_EQ(11, record["record"]);
    EXPECT_EQ("1.0.0", record["vecload"]);
    EXPECT_EQ((json{"vecload", "--for", "10", "--record", "\"run\"\\\x01.json", "caf\xc3\xa9",
                    "bad\xef\xbf\xbd\xef\xbf\xbd"}),
              record["command"]);
    EXPECT_EQ("2026-12-24T18:53:21Z", record["start"]);
    EXPECT_DOUBLE_EQ(10.004, record["seconds"].get<double>());
    EXPECT_EQ((json{{"full", false},
                    {"unit", "SSE"},
                    {"chains", 1},
                    {"lanes", 4},
                    {"kinds", {{{"kind", "float"}, {"chains", 1}, {"lanes", 4}}}}}),
              record["mode"]);
    EXPECT_EQ(2, record["workers"]);
    EXPECT_EQ(false, record["pinned"]);
    // A time for each processor of 0 and a load of 0 mean that neither was asked for, and both are
    // written as null.
    EXPECT_TRUE(record["each_seconds"].is_null());
    EXPECT_TRUE(record["load_cpus"].is_null());
    EXPECT_EQ("passed", record["verdict"]);
    EXPECT_EQ(0, record["exit_status"]);
    EXPECT_EQ(1350, record["checks"]);
    EXPECT_EQ(0, record["failed_checks"]);
    EXPECT_EQ((json{{"model", "AMD EPYC 7B13 \"64-Core\""},
                    {"microcode", "0xa0011d1"},
                    {"host", "node-7"},
                    {"kernel", "6.1.0-28-amd64"},
                    {"virtual", nullptr},
                    {"hypervisor", nullptr}}),
              record["machine"]);
    // 123456789 is 0x75bcd15, padded to 16 digits. As text it keeps all 64 bits even for readers
    // that hold JSON numbers as doubles, which are exact only up to 2^53.
    EXPECT_EQ("0x00000000075bcd15", record["seed"]);
    EXPECT_EQ(10, record["retests"]);
    // Comparing the whole array also catches a member added, dropped or renamed. The two entries
    // differ where the system tells of processor 4 and not of 12: offline_times is 0 against null.
    // The first check's time is null for both, although checks were counted, as no time was set.
    EXPECT_EQ((json::array({{{"processor", 4},
                             {"group", nullptr},
                             {"package", 0},
                             {"core", 2},
                             {"thread", 0},
                             {"checks", 700},
                             {"checks_by_check", {{"float", 700}}},
                             {"failed_checks", 0},
                             {"updates_seen", 0},
                             {"shared_read_wrong", 0},
                             {"shared_written_wrong", 0},
                             {"copy_bytes", 0},
                             {"copy_wrong", 0},
                             {"clock_mhz", {{"least", 3100}, {"mean", 3200}, {"most", 3300}}},
                             {"throttle_count", 2},
                             {"machine_checks", nullptr},
                             {"verdict", "passed"},
                             {"offline", false},
                             {"offline_times", 0},
                             {"first_offline_seconds", nullptr},
                             {"offline_seconds", 0.0},
                             {"offline_at_end", false},
                             {"first_check_seconds", nullptr},
                             {"screened_seconds", nullptr},
                             {"failures", json::array()},
                             {"retests", 0},
                             {"retests_failed", 0},
                             {"reproduced", nullptr},
                             {"microcode", nullptr},
                             {"ppin", nullptr}},
                            {{"processor", 12},
                             {"group", nullptr},
                             {"package", 0},
                             {"core", 2},
                             {"thread", 1},
                             {"checks", 650},
                             {"checks_by_check", {{"float", 650}}},
                             {"failed_checks", 0},
                             {"updates_seen", 0},
                             {"shared_read_wrong", 0},
                             {"shared_written_wrong", 0},
                             {"copy_bytes", 0},
                             {"copy_wrong", 0},
                             {"clock_mhz", nullptr},
                             {"throttle_count", nullptr},
                             {"machine_checks", nullptr},
                             {"verdict", "passed"},
                             {"offline", false},
                             {"offline_times", nullptr},
                             {"first_offline_seconds", nullptr},
                             {"offline_seconds", nullptr},
                             {"offline_at_end", nullptr},
                             {"first_check_seconds", nullptr},
                             {"screened_seconds", nullptr},
                             {"failures", json::array()},
                             {"retests", 0},
                             {"retests_failed", 0},
                             {"reproduced", nullptr},
                             {"microcode", nullptr},
                             {"ppin", nullptr}}})),
              record["processors"]);
    // Thousandths are rounded to one decimal: 71449 gives 71.4 and 120250 gives 120.3. Package -1
    // stands for the machine as a whole and is written as null, and its power is null because the
    // reading has none.
    EXPECT_EQ(
        (json::array(
            {{{"package", 0},
              {"temperature_c", {{"hottest", 71.4}, {"last", 69.0}}},
              {"power_w", {{"mean", 120.3}, {"most", 131.0}}}},
             {{"package", nullptr}, {"temperature_c", {{"hottest", 55.0}, {"last", 54.0}}}, {"power_w", nullptr}}})),
        record["packages"]);
    EXPECT_EQ(json::array(), record["wrong_results"]);
    EXPECT_EQ(0, record["wrong_results_not_kept"]);
    EXPECT_TRUE(record["coherence"].is_null());
    EXPECT_TRUE(record["copy"].is_null());
    EXPECT_EQ(json::array(), record["left_out"]);
}

TEST(record, verdicts_and_statuses)
{
    // (status, stopped, failed checks, verdict)
    const struct {
        int status;
        // Being stopped decides the verdict only when nothing failed: the case with status 3,
        // stopped and 5 failed checks is "failed", not "stopped".
        bool stopped;
        unsigned long long failed;
        const char* verdict;
    } cases[] = {
        {0, false, 0, "passed"},   {3, false, 2, "failed"}, {130, true, 0, "stopped"},
        {143, true, 0, "stopped"}, {3, true, 5, "failed"},  {static_cast<int>(0xC000013AUL), true, 0, "stopped"},
    };
    for (const auto& c : cases) {
        counted_machine machine(10, c.failed, 10, 0);
        const json record =
            parse_record(make_facts(), make_end(500, c.status, c.stopped, 20, c.failed, machine.reading, {}));
        EXPECT_EQ(c.verdict, record["verdict"]);
        // The Windows status for Ctrl+C, 0xC000013A, is negative as an int. The record must give
        // it as the unsigned 3221225786, so the expected value goes through unsigned first; small
        // statuses are unchanged.
        EXPECT_EQ(static_cast<unsigned>(c.status), record["exit_status"].get<unsigned long long>());
        EXPECT_EQ(c.failed, record["processors"][0]["failed_checks"].get<unsigned long long>());
    }
}

TEST(record, a_fault_with_its_lanes_in_full)
{
    counted_machine machine(900, 0, 880, 3);
    // The first lane is off by two units in the last place, with a clock and a temperature. The
    // second is a NaN where 1.5 was due, in the last lane of the last chain, with neither clock
    // nor temperature.
    const kept_value lanes[] = {
        keep_lane(1234, {-1, 4}, {-1, 12}, kind_float, 0, 2, 0x4b5a5a5d, 0x4b5a5a5b, 3189400, true, 70449),
        keep_lane(2500, {-1, 12}, {-1, 12}, kind_float, 28, 15, 0x7fc00000, 0x3fc00000, 0, false, 0),
    };
    record_facts facts = make_facts();
    facts.full = true;
    facts.unit = "AVX-512";
    facts.chains = 29;
    facts.lanes = 16;
    facts.pinned = true;
    // A local copy, so that the load set here does not reach the other tests through the shared
    // constant.
    settled_run loaded = settled;
    loaded.load_cpus = 1.5;
    facts.settled = &loaded;
    facts.model = {};
    record_end end = make_end(3000, 3, true, 1780, 3, machine.reading, {});
    // Two lanes kept and 40 more that were wrong but not kept; the 40 must come back as
    // wrong_results_not_kept.
    end.parts[0] = {lanes, 2, 40, nullptr, nullptr};
    const json record = parse_record(facts, end);
    EXPECT_EQ("failed", record["verdict"]);
    EXPECT_EQ(3, record["exit_status"]);
    // No kinds were set in the facts, so the list holds one entry, float, with the mode's own
    // chains and lanes.
    EXPECT_EQ((json{{"full", true},
                    {"unit", "AVX-512"},
                    {"chains", 29},
                    {"lanes", 16},
                    {"kinds", {{{"kind", "float"}, {"chains", 29}, {"lanes", 16}}}}}),
              record["mode"]);
    EXPECT_EQ(true, record["pinned"]);
    EXPECT_DOUBLE_EQ(1.5, record["load_cpus"].get<double>());
    EXPECT_TRUE(record["machine"]["model"].is_null());
    EXPECT_TRUE(record["machine"]["microcode"].is_null());
    EXPECT_EQ(3, record["processors"][1]["failed_checks"]);
    const json& first = record["wrong_results"][0];
    EXPECT_DOUBLE_EQ(1.234, first["seconds"].get<double>());
    EXPECT_EQ(12, first["processor"]);
    // The value began on processor 4 and was found wrong on 12. The blame is a list of its own,
    // apart from where the value was found and where it began.
    EXPECT_EQ(json::array({12}), first["blamed"]);
    EXPECT_EQ(4, first["began_on"]);
    EXPECT_EQ(0, first["chain"]);
    EXPECT_EQ(2, first["lane"]);
    // Bits 0x4b5a5a5d have the exponent 2^23, so the float is the whole number 0xda5a5d =
    // 14309981, exact in JSON.
    EXPECT_EQ(14309981, first["value"]);
    EXPECT_EQ("0x4b5a5a5d", first["value_bits"]);
    EXPECT_EQ(14309979, first["due"]);
    EXPECT_EQ("0x4b5a5a5b", first["due_bits"]);
    EXPECT_EQ(3189, first["clock_mhz"]);
    EXPECT_DOUBLE_EQ(70.4, first["temperature_c"].get<double>());
    const json& second = record["wrong_results"][1];
    // JSON has no NaN, so the number is null and the bits beside it are what tells the value.
    EXPECT_TRUE(second["value"].is_null());
    EXPECT_EQ("0x7fc00000", second["value_bits"]);
    EXPECT_DOUBLE_EQ(1.5, second["due"].get<double>());
    EXPECT_EQ(28, second["chain"]);
    EXPECT_TRUE(second["clock_mhz"].is_null());
    EXPECT_TRUE(second["temperature_c"].is_null());
    EXPECT_EQ(json::array(), record["packages"]);
    EXPECT_EQ(40, record["wrong_results_not_kept"]);
}

// A run of several kinds: each stretch in the mode, each processor's checks
// by kind, and each wrong lane's kind, with a double's and an integer's
// numbers and 64 bits.
TEST(record, each_processor_s_verdict_failures_machine_checks_times_offline_and_part)
{
    counted_machine machine(700, 3, 650, 0);
    // This vector owns the table that the reading points to, so it has to live until the record is
    // written.
    const std::vector<const char*> names = name_table_checks();
    // A start other than zero shows that the record's times are counted from it: a first check at
    // 500250 ms must read 0.25 s, not 500.25.
    const long long started = 500000;
    machine.reading.started_ms = started;
    machine.reading.check_names = names.data();
    processor_count& failed = machine.counts[0];
    // Screened time runs from the first check to the last, 10000 - 250 = 9750 ms. The first
    // failure comes 4250 ms into the run, but 4000 ms into the screening, and the record gives
    // both.
    failed.first_check_ms = started + 250;
    failed.last_check_ms = started + 10000;
    failed.check_failed[check_scalar] = 3;
    failed.first_failure_ms[check_scalar] = started + 4250;
    // All 30 retests failed again, and the record says the fault was reproduced.
    failed.retests[check_scalar] = 30;
    failed.retests_failed[check_scalar] = 30;
    // One kind rises from 1 to 2, one is read as 0 both times, and the deferred kind stays at the
    // constructor's -1, so it alone is null.
    failed.machine_checks_start[machine_check_exceptions] = 1;
    failed.machine_checks_now[machine_check_exceptions] = 2;
    failed.machine_checks_start[machine_check_threshold] = 0;
    failed.machine_checks_now[machine_check_threshold] = 0;
    // It went offline twice, from 5.5 s, the second time to the end.
    failed.offline_times = 2;
    failed.first_offline_ms = started + 5500;
    failed.offline_ms = 3250;
    failed.offline_now = 1;
    // The other was never checked.
    machine.counts[1].checks = 0;
    record_facts facts = make_facts();
    // Identities go by position beside the places: the first is processor 4's, the second
    // processor 12's.
    const processor_identity identities[2] = {{"0xa0011d1", "0x1f2e3d4c5b6a7988"}, {"0xa0011d1", ""}};
    facts.identities = identities;
    facts.hypervisor = {true, true, "KVMKVMKVM"};
    const json record = parse_record(facts, make_end(10004, 3, false, 700, 3, machine.reading, {}));
    EXPECT_EQ(true, record["machine"]["virtual"]);
    // The name is not among the facts; it is derived from the signature.
    EXPECT_EQ((json{{"signature", "KVMKVMKVM"}, {"name", "KVM"}}), record["machine"]["hypervisor"]);
    const json& first = record["processors"][0];
    EXPECT_EQ("failed", first["verdict"]);
    EXPECT_DOUBLE_EQ(0.25, first["first_check_seconds"].get<double>());
    EXPECT_DOUBLE_EQ(9.75, first["screened_seconds"].get<double>());
    EXPECT_EQ((json::array({{{"check", "scalar"},
                             {"failed", 3},
                             {"first_seconds", 4.25},
                             {"first_screened_seconds", 4.0},
                             {"retests", 30},
                             {"retests_failed", 30}}})),
              first["failures"]);
    EXPECT_EQ(true, first["reproduced"]);
    EXPECT_EQ((json{{"exceptions", {{"start", 1}, {"end", 2}}},
                    {"threshold", {{"start", 0}, {"end", 0}}},
                    {"deferred", nullptr}}),
              first["machine_checks"]);
    EXPECT_EQ((json{true, 2, 5.5, 3.25, true}),
              (json{first["offline"], first["offline_times"], first["first_offline_seconds"], first["offline_seconds"],
                    first["offline_at_end"]}));
    EXPECT_EQ("0x1f2e3d4c5b6a7988", first["ppin"]);
    EXPECT_EQ("0xa0011d1", first["microcode"]);
    const json& second = record["processors"][1];
    // The verdict goes by the total of checks, which is 0 here, although the row of floats still
    // holds the 650 from the constructor.
    EXPECT_EQ("not screened", second["verdict"]);
    EXPECT_TRUE(second["ppin"].is_null());
    EXPECT_TRUE(second["first_check_seconds"].is_null());
}

// Two processors that gave a value unalike, with nothing to tell which
// computed wrong: the run failed, and neither processor passed nor failed.
TEST(record, processors_whose_blame_is_unsettled)
{
    counted_machine machine(700, 0, 650, 0);
    machine.counts[0].unsettled = machine.counts[1].unsettled = 1;
    // The run counts one failed check that belongs to neither processor's tally: the processors'
    // failed counts do not have to add up to the run's.
    const json record = parse_record(make_facts(), make_end(10004, 3, false, 1350, 1, machine.reading, {}));
    for (const json& processor : record["processors"]) {
        EXPECT_EQ("unsettled", processor["verdict"]) << processor;
        EXPECT_EQ(0, processor["failed_checks"]) << processor;
        EXPECT_EQ(json::array(), processor["failures"]) << processor;
    }
    EXPECT_EQ(1, record["failed_checks"]);
    EXPECT_EQ("failed", record["verdict"]);
}

// The kinds a run names replace the single float entry, and the checks are listed by kind. Doubles
// and 64-bit integers also test the numbers at full width.
TEST(record, a_run_of_kinds)
{
    const worker_stretch doubles = {nullptr, "AVX-512", 30, 8, shape_fused_with_addend, kind_double};
    const worker_stretch int64s = {nullptr, "AVX-512", 31, 8, shape_multiplied, kind_int64};
    counted_machine machine(900, 0, 880, 1);
    // The constructor put all 900 checks in the row of floats; they move to two rows of 450. A row
    // whose name is null is left out of checks_by_check, so the name has to go as well.
    machine.counts[0].checks_by_check[check_float] = 0;
    machine.counts[0].checks_by_check[check_double] = 450;
    machine.counts[0].checks_by_check[check_int64] = 450;
    machine.names[check_float] = nullptr;
    machine.names[check_double] = "double";
    machine.names[check_int64] = "int64";
    const kept_value lanes[] = {
        keep_lane(100, {-1, 12}, {-1, 12}, kind_double, 3, 7, 0xbff8000000000000u, 0x4008000000000001u, 0, false, 0),
        keep_lane(200, {-1, 12}, {-1, 12}, kind_int64, 30, 0, 0xffffffffffffffffu, 0x8000000000000000u, 0, false, 0),
    };
    record_facts facts = make_facts();
    facts.full = true;
    facts.unit = "AVX-512";
    facts.chains = 30;
    facts.lanes = 8;
    facts.kinds = {{&doubles, &int64s}, 2};
    record_end end = make_end(3000, 3, true, 1780, 1, machine.reading, {});
    end.parts[0] = {lanes, 2, 0, nullptr, nullptr};
    const json record = parse_record(facts, end);
    EXPECT_EQ(11, record["record"]);
    EXPECT_EQ((json::array({{{"kind", "double"}, {"chains", 30}, {"lanes", 8}},
                            {{"kind", "int64"}, {"chains", 31}, {"lanes", 8}}})),
              record["mode"]["kinds"]);
    EXPECT_EQ((json{{"double", 450}, {"int64", 450}}), record["processors"][0]["checks_by_check"]);
    const json& first = record["wrong_results"][0];
    EXPECT_EQ("double", first["kind"]);
    EXPECT_DOUBLE_EQ(-1.5, first["value"].get<double>());
    // The due value is 3 + 2^-51, the next double after 3. EXPECT_DOUBLE_EQ allows 4 units in the
    // last place and would take a plain 3 as equal, so the bits are compared: the decimal text
    // must have enough digits to give back the same double.
    EXPECT_EQ(0x4008000000000001u, [&] {
        const double due = first["due"].get<double>();
        std::uint64_t bits;
        std::memcpy(&bits, &due, sizeof bits);
        return bits;
    }());
    EXPECT_EQ("0xbff8000000000000", first["value_bits"]);
    const json& second = record["wrong_results"][1];
    EXPECT_EQ("int64", second["kind"]);
    // All 64 bits set must be read as 2^64 - 1, not as -1 and not rounded through a double.
    EXPECT_EQ(18446744073709551615u, second["value"].get<std::uint64_t>());
    EXPECT_EQ("0x8000000000000000", second["due_bits"]);
    EXPECT_EQ(json::array(), record["shares"]) << "the lanes alone take no share";
}

TEST(record, each_checks_share_as_asked_and_as_its_turns_took_it)
{
    counted_machine machine(900, 0, 880, 0);
    machine.names[check_crypto] = "crypto";
    machine.names[check_scalar] = "scalar";
    settled_run shared = settled;
    const char* names[most_checks] = {};
    names[check_float] = "float";
    names[check_scalar] = "scalar";
    names[check_crypto] = "crypto";
    shared.check_names = names;
    // Shares are in hundredths of a percent: 1250 is 12.5 %, written as 0.125, and 4000 is written
    // as 0.4. The floats have a name and turns but no share asked, so they get no entry, though
    // their time counts in the total.
    shared.shares[check_scalar] = 1250;
    shared.shares[check_crypto] = 4000;
    record_facts facts = make_facts();
    facts.settled = &shared;
    record_end end = make_end(3000, 0, false, 1780, 0, machine.reading, {});
    // Of 8 s of turns: the lanes 3.9, scalar 1, crypto 3.1 (38.75 %).
    end.run.turn_ns[check_float] = 3900000000;
    end.run.turn_ns[check_scalar] = 1000000000;
    end.run.turn_ns[check_crypto] = 3100000000;
    const json record = parse_record(facts, end);
    EXPECT_EQ((json::array({{{"check", "scalar"}, {"asked", 0.125}, {"measured", 0.125}},
                            {{"check", "crypto"}, {"asked", 0.4}, {"measured", 0.3875}}})),
              record["shares"]);
    // None timed: measured as none.
    end.run.turn_ns[check_float] = end.run.turn_ns[check_scalar] = end.run.turn_ns[check_crypto] = 0;
    EXPECT_EQ(0, parse_record(facts, end)["shares"][1]["measured"]);
}

TEST(record, the_copy_check_with_its_buffers_and_a_wrong_word)
{
    counted_machine machine(900, 1, 880, 0);
    machine.names[check_copy] = "copy";
    machine.counts[0].checks_by_check[check_copy] = 40;
    machine.counts[0].copy_bytes = 40ULL * 24576;
    machine.counts[0].copy_wrong = 1;
    machine.counts[1].checks_by_check[check_copy] = 2;
    machine.counts[1].copy_bytes = 2ULL * 4194304;
    static const copy_way aligned = {nullptr, "aligned", 0}, gather = {nullptr, "gather", 0};
    copy_record planned = {};
    planned.ways[0] = &aligned;
    planned.ways[1] = &gather;
    planned.way_count = 2;
    // Processors 4 and 12 have the same first level; their last levels
    // differ, 12's told.
    copy_levels sizes[2] = {};
    sizes[0].levels[0] = sizes[1].levels[0] = {1, 49152, true, 1, 24576};
    sizes[0].levels[1] = {3, 8LL << 20, false, 1, 4194304};
    sizes[1].levels[1] = {3, 16LL << 20, true, 1, 4194304};
    sizes[0].count = sizes[1].count = 2;
    sizes[0].source = sizes[1].source = "sysfs";
    planned.sizes = sizes;
    planned.size_count = 2;
    // Two sets of buffers, each of the two levels with 64 bytes more: 2 * 4219008 = 8438016.
    planned.memory = 2LL * (24576 + 64 + 4194304 + 64);
    // The copy check's own key and writer, but with this test's plan as their data, so the plan
    // can be set by hand.
    const record_part part = {copy_part.key, copy_part.append, &planned};
    record_facts facts = make_facts();
    // The slot is found by the part's address, not by a fixed index, and the part is swapped in
    // place. The end's slot is later found by the new address, &part, so this has to come first.
    for (int i = 0; i < facts.part_count; ++i)
        if (facts.parts[i].part == &copy_part)
            facts.parts[i] = {&part, true};
    finding copied = describe_copy_fault("gather", 1, {8000, 0x0123456789abcdefULL, 0x0123456789abcdeeULL}, 3, {-1, 4});
    copied.head.clock_khz = 3189400;
    copied.head.has_temperature = true;
    copied.head.millicelsius = 70449;
    const kept_value wrongs[] = {keep_value(copied.head, copied.values[0], 2500)};
    const std::uint64_t found = 0x0123456789abcdefULL;
    record_end end = make_end(3000, 3, false, 1780, 1, machine.reading, {});
    for (int i = 0; i < facts.part_count; ++i)
        if (facts.parts[i].part == &part)
            end.parts[i] = {wrongs, 1, 4, nullptr, nullptr};
    const json record = parse_record(facts, end);
    const json& copy = record["copy"];
    EXPECT_EQ((json{"aligned", "gather"}), copy["ways"]);
    const auto level = [](int number, long long cache, const char* from, long long buffer, json processors) {
        return json{{"level", number}, {"cache_bytes", cache},   {"from", from},
                    {"sharers", 1},    {"buffer_bytes", buffer}, {"processors", processors}};
    };
    // Processors with an equal level share one entry, so the first level lists 4 and 12. The third
    // differs in size and gets two entries, and a size the system did not tell is marked
    // "default".
    EXPECT_EQ((json::array({level(1, 49152, "sysfs", 24576, {4, 12}), level(3, 8388608, "default", 4194304, {4}),
                            level(3, 16777216, "sysfs", 4194304, {12})})),
              copy["levels"]);
    EXPECT_EQ(8438016, copy["memory_bytes"]);
    // Summed over the processors' tallies, 40 + 2, and the bytes likewise; neither is set for the
    // run as a whole.
    EXPECT_EQ(42, copy["checks"]);
    EXPECT_EQ(40 * 24576 + 2 * 4194304, copy["bytes_checked"]);
    EXPECT_EQ(4, copy["wrong_results_not_kept"]);
    ASSERT_EQ(1u, copy["wrong_results"].size());
    const json& wrong = copy["wrong_results"][0];
    EXPECT_DOUBLE_EQ(2.5, wrong["seconds"].get<double>());
    EXPECT_EQ(4, wrong["processor"]);
    EXPECT_EQ("gather", wrong["way"]);
    EXPECT_EQ(1, wrong["level"]);
    EXPECT_EQ(8000, wrong["offset"]);
    EXPECT_EQ(3, wrong["wrong_words"]);
    EXPECT_EQ("0x0123456789abcdef", wrong["value_bits"]);
    EXPECT_EQ("0x0123456789abcdee", wrong["due_bits"]);
    EXPECT_EQ(found, std::stoull(wrong["value_bits"].get<std::string>(), nullptr, 16));
    EXPECT_EQ(3189, wrong["clock_mhz"]);
    EXPECT_EQ(1, record["processors"][0]["copy_wrong"]);
    EXPECT_EQ(2 * 4194304, record["processors"][1]["copy_bytes"]);
    // A run without the copy check has none; where the system tells no
    // processors, nothing is counted by processor.
    EXPECT_TRUE(parse_record(make_facts(), {}).at("copy").is_null());
    const json untold = parse_record(facts, {})["copy"];
    EXPECT_EQ(json::array(), untold["wrong_results"]);
    EXPECT_TRUE(untold["checks"].is_null());
    EXPECT_TRUE(untold["bytes_checked"].is_null());
    EXPECT_TRUE(untold["levels"][0]["processors"].is_null());
}

TEST(record, one_processor_at_a_time_and_a_system_that_does_not_tell)
{
    record_facts facts = make_facts();
    settled_run each = settled;
    // 90000 ms must read as 90.0 s.
    each.each_ms = 90000;
    each.workers = 1;
    facts.settled = &each;
    facts.name = {};
    // With no processors listed and no tallies at all, the list is empty and the checks outside it
    // are zeros, while the run's own total of 5000 still stands.
    const json record = parse_record(facts, make_end(180000, 0, false, 5000, 0, {}, {}));
    EXPECT_DOUBLE_EQ(90.0, record["each_seconds"].get<double>());
    EXPECT_EQ(json::array(), record["processors"]);
    EXPECT_EQ(5000, record["checks"]);
    EXPECT_EQ((json{{"checks", 0}, {"failed_checks", 0}}), record["outside_processors"]);
    EXPECT_TRUE(record["machine"]["host"].is_null());
    EXPECT_TRUE(record["machine"]["kernel"].is_null());
}

// The room size_record_processors gives holds every processor at its
// widest, every check named by a longer name than any row has, with its
// microcode and PPIN escaped at their longest.
TEST(record, the_processors_room_holds_the_widest)
{
    // Each row gets a name, none is null, so that every check adds its entry to every processor.
    const char* names[most_checks];
    for (const char*& name : names)
        name = "a-check-of-a-name-longer-than-any";
    processor_identity identity = {};
    std::memset(identity.microcode, '\x01', sizeof identity.microcode - 1);
    std::memset(identity.ppin, '"', sizeof identity.ppin - 1);
    settled_run settled = {};
    settled.version = "";
    record_facts facts = {};
    facts.settled = &settled;
    facts.unit = "";
    for (const int processors : {1, 3, 64}) {
        SCOPED_TRACE(processors);
        const std::vector<processor_place> places(static_cast<size_t>(processors), widest_place);
        // One tally more than the places, for the checks outside them, as the reading needs.
        const std::vector<processor_count> counts(static_cast<size_t>(processors) + 1, make_widest_count());
        const std::vector<processor_identity> identities(static_cast<size_t>(processors), identity);
        facts.identities = identities.data();
        std::vector<char> text(1 << 20);
        record_end end = {};
        // The same record without processors is the base: the difference between the lengths is
        // what the processors add, and that is what the room must cover.
        const size_t none = format_record(text.data(), text.size(), facts, end);
        end.run.processors = {{places.data(), processors}, counts.data(), 1, names};
        const size_t length = format_record(text.data(), text.size(), facts, end);
        EXPECT_LE(length - none, size_record_processors(processors, names));
    }
}

}  // namespace
