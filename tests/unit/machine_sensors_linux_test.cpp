// The machine's sensors, found and read in sysfs trees of real layouts held
// in memory: k10temp on one package, coretemp on two, zenpower, thermal
// zones alone, RAPL with its parts, and files that hold garbage.
#include "system/linux/machine_sensors_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "run/machine_watch.h"
#include "unit/file_tree.h"

namespace {

// Two packages of two processors each, 0-1 on package 0 and 2-3 on 1.
const processor_place places[] = {
    {{-1, 0}, 0, 0, 0, -1}, {{-1, 1}, 0, 1, 0, -1}, {{-1, 2}, 1, 0, 0, -1}, {{-1, 3}, 1, 1, 0, -1}};

// Agrees with places: node 0 lists processors 0-1, which are package 0. That is how a numa_node
// file holding 0 can lead to package 0 in the k10temp case.
const file_tree nodes = {{"/sys/devices/system/node/node0/cpulist", "0-1\n"},
                         {"/sys/devices/system/node/node1/cpulist", "2-3\n"}};

// A package_sensors reduced to what the tests compare. A reading that is absent becomes -1, so
// whatever its field holds then cannot affect the comparison.
struct package_seen {
    int package;
    long long millicelsius;  // -1: none
    long long energy_uj;     // -1: none
    long long range_uj;
};

// Runs both steps, finding the plan and then reading it, against one tree. The tree is taken by
// value because the nodes are added to it, and the case table must stay as written.
std::vector<package_seen> read_tree(file_tree tree)
{
    // A map's insert keeps entries that are already there, so a case that brings its own cpulist
    // for a node would win over these.
    tree.insert(nodes.begin(), nodes.end());
    // The readers carry the address of the local tree as their context, so the tree has to outlive
    // both the search and the reading.
    const sysfs_readers readers = {read_from_tree, list_from_tree, &tree};
    sensor_plan plan = find_sensor_plan(readers, "/sys/class", "/sys/devices/system", places, 4);
    package_sensors packages[8];
    // The 8 is the room in packages; only the first count entries are read afterwards.
    const int count = read_sensor_plan(plan, readers, packages, 8);
    // The plan's arrays are released here, after the last read that needs them. A plan without
    // sensors may hold null, which free accepts.
    std::free(plan.temperatures);
    std::free(plan.energies);
    std::vector<package_seen> seen;
    seen.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        seen.push_back({packages[i].package, packages[i].has_temperature ? packages[i].millicelsius : -1,
                        packages[i].has_energy ? packages[i].energy_uj : -1,
                        packages[i].has_energy ? packages[i].energy_range_uj : -1});
    return seen;
}

// Needed by the vector comparison in EXPECT_EQ, which goes element by element, so the order of the
// packages counts as well.
bool operator==(const package_seen& a, const package_seen& b)
{
    return a.package == b.package && a.millicelsius == b.millicelsius && a.energy_uj == b.energy_uj &&
           a.range_uj == b.range_uj;
}

void PrintTo(const package_seen& p, std::ostream* os)
{
    *os << "{package " << p.package << ", " << p.millicelsius << " m°C, " << p.energy_uj << " uJ of " << p.range_uj
        << "}";
}

// One machine: its files, and the packages expected from them in order. An empty seen means that
// nothing may be reported at all.
struct tree_case {
    const char* name;
    file_tree tree;
    std::vector<package_seen> seen;
};

// Makes googletest show the case's name in place of a dump of the whole tree.
void PrintTo(const tree_case& c, std::ostream* os)
{
    *os << c.name;
}

// Must stay above tree_cases: these strings are built at run time, in order of definition, and the
// table joins them into its paths.
const std::string hwmon = "/sys/class/hwmon/", zones = "/sys/class/thermal/", rapl = "/sys/class/powercap/";

// Where several accepted sensors serve one package, the highest reading is expected: package 0 of
// the coretemp case has 71000, 69000 and 72000, and expects 72000. Package -1 stands for a reading
// that no package could be named for, as with zenpower's numa_node of -1.
const tree_case tree_cases[] = {
    // AMD: one k10temp on package 0's node (Tctl, and a CCD's), beside a
    // drive's sensor that is no processor's.
    {"k10temp_on_one_package",
     {{hwmon + "hwmon0/name", "k10temp\n"},
      {hwmon + "hwmon0/temp1_label", "Tctl\n"},
      {hwmon + "hwmon0/temp1_input", "65125\n"},
      {hwmon + "hwmon0/temp3_label", "Tccd1\n"},
      {hwmon + "hwmon0/temp3_input", "61000\n"},
      {hwmon + "hwmon0/device/numa_node", "0\n"},
      {hwmon + "hwmon1/name", "nvme\n"},
      {hwmon + "hwmon1/temp1_input", "80000\n"}},
     {{0, 65125, -1, -1}}},
    // Intel: coretemp for each package, which says its package in a label.
    {"coretemp_on_two_packages",
     {{hwmon + "hwmon2/name", "coretemp\n"},
      {hwmon + "hwmon2/temp1_label", "Package id 0\n"},
      {hwmon + "hwmon2/temp1_input", "71000\n"},
      {hwmon + "hwmon2/temp2_label", "Core 0\n"},
      {hwmon + "hwmon2/temp2_input", "69000\n"},
      {hwmon + "hwmon2/temp3_label", "Core 1\n"},
      {hwmon + "hwmon2/temp3_input", "72000\n"},
      {hwmon + "hwmon3/name", "coretemp\n"},
      {hwmon + "hwmon3/temp1_label", "Package id 1\n"},
      {hwmon + "hwmon3/temp1_input", "60000\n"},
      {hwmon + "hwmon3/temp2_label", "Core 0\n"},
      {hwmon + "hwmon3/temp2_input", "58000\n"}},
     {{0, 72000, -1, -1}, {1, 60000, -1, -1}}},
    // zenpower with no node: the machine's.
    {"zenpower",
     {{hwmon + "hwmon0/name", "zenpower\n"},
      {hwmon + "hwmon0/temp1_label", "Tdie\n"},
      {hwmon + "hwmon0/temp1_input", "55250\n"},
      {hwmon + "hwmon0/temp2_label", "Tctl\n"},
      {hwmon + "hwmon0/temp2_input", "55000\n"},
      {hwmon + "hwmon0/device/numa_node", "-1\n"}},
     {{-1, 55250, -1, -1}}},
    // No processor's hwmon: the thermal zones of the processor, not the
    // board's (acpitz).
    {"thermal_zones_only",
     {{hwmon + "hwmon0/name", "acpitz\n"},
      {hwmon + "hwmon0/temp1_input", "90000\n"},
      {zones + "thermal_zone0/type", "acpitz\n"},
      {zones + "thermal_zone0/temp", "95000\n"},
      {zones + "thermal_zone1/type", "x86_pkg_temp\n"},
      {zones + "thermal_zone1/temp", "66000\n"},
      {zones + "thermal_zone2/type", "cpu-thermal\n"},
      {zones + "thermal_zone2/temp", "50000\n"},
      {zones + "cooling_device0/type", "Processor\n"}},
     {{-1, 66000, -1, -1}}},
    // RAPL: a package's zone, not its parts; a zone whose counter cannot be
    // read (it needs root) is left out.
    {"rapl_packages",
     {{rapl + "intel-rapl:0/name", "package-0\n"},
      {rapl + "intel-rapl:0/energy_uj", "262143000000\n"},
      {rapl + "intel-rapl:0/max_energy_range_uj", "262143328850\n"},
      {rapl + "intel-rapl:0:0/name", "core\n"},
      {rapl + "intel-rapl:0:0/energy_uj", "5\n"},
      {rapl + "intel-rapl:0:0/max_energy_range_uj", "262143328850\n"},
      {rapl + "intel-rapl:1/name", "package-1\n"},
      {rapl + "intel-rapl:1/max_energy_range_uj", "262143328850\n"},
      {rapl + "intel-rapl-mmio:0/name", "package-0\n"}},
     {{0, -1, 262143000000, 262143328850}}},
    // Garbage in every kind of file: left out, never a zero.
    {"files_that_hold_garbage",
     {{hwmon + "hwmon0/name", "coretemp\n"},
      {hwmon + "hwmon0/temp1_label", "Package id 0\n"},
      {hwmon + "hwmon0/temp1_input", "N/A\n"},
      {hwmon + "hwmon0/temp2_label", "Core 0\n"},
      {hwmon + "hwmon0/temp2_input", "\n"},
      {hwmon + "hwmon0/temp3_input", "48000 degrees\n"},
      {rapl + "intel-rapl:0/name", "package-0\n"},
      {rapl + "intel-rapl:0/energy_uj", "lots\n"},
      {rapl + "intel-rapl:0/max_energy_range_uj", "262143328850\n"},
      {rapl + "intel-rapl:1/name", "package-1\n"},
      {rapl + "intel-rapl:1/energy_uj", "100\n"},
      {rapl + "intel-rapl:1/max_energy_range_uj", "0\n"}},
     {}},
    {"a_machine_without_sensors", {}, {}},
};

class sensors_in_sysfs : public testing::TestWithParam<tree_case> {};

// Compares the full list, so a package reported in excess, such as one made from the nvme drive,
// fails just as a missing one does.
TEST_P(sensors_in_sysfs, found_and_read_by_package)
{
    const tree_case& c = GetParam();
    EXPECT_EQ(c.seen, read_tree(c.tree));
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(machines, sensors_in_sysfs, testing::ValuesIn(tree_cases),
                         [](const testing::TestParamInfo<tree_case>& info) { return std::string(info.param.name); });

// One plan is read twice while the files change beneath it, which read_tree cannot show because it
// finds and reads in one go.
TEST(sensors_in_sysfs, a_sensor_that_fails_later_is_left_out_of_that_reading)
{
    file_tree tree = {{hwmon + "hwmon0/name", "coretemp\n"},
                      {hwmon + "hwmon0/temp1_label", "Package id 0\n"},
                      {hwmon + "hwmon0/temp1_input", "71000\n"},
                      {hwmon + "hwmon0/temp2_input", "73000\n"}};
    // Holds the tree's address, not a copy, so the changes made below are what the next read sees.
    const sysfs_readers readers = {read_from_tree, list_from_tree, &tree};
    const sensor_plan plan = find_sensor_plan(readers, "/sys/class", "/sys/devices/system", places, 4);
    // Both inputs must be in the plan first, the unlabelled temp2 included; otherwise the later
    // readings would prove nothing about a sensor dropping out.
    ASSERT_EQ(2, plan.temperature_count);
    // Spoils the hotter of the two. The package must then fall back to 71000: neither the earlier
    // 73000 nor a zero may come through.
    tree[hwmon + "hwmon0/temp2_input"] = "garbage";
    package_sensors packages[4];
    ASSERT_EQ(1, read_sensor_plan(plan, readers, packages, 4));
    EXPECT_EQ(71000, packages[0].millicelsius);
    // With both files gone read_from_tree returns null for each, and a package with no reading
    // left is not counted: 0, not an empty entry.
    tree.erase(hwmon + "hwmon0/temp1_input");
    tree.erase(hwmon + "hwmon0/temp2_input");
    EXPECT_EQ(0, read_sensor_plan(plan, readers, packages, 4));
    std::free(plan.temperatures);
    std::free(plan.energies);
}

TEST(energy_counter, rises_across_its_wrap)
{
    // (before, now, range, microjoules)
    const struct {
        // Across a wrap, rose is what was left up to the range plus the new value: 262143328850 -
        // 262143000000 = 328850, and 1000000 more gives 1328850. An unchanged counter gives 0, not
        // a full turn.
        long long before, now, range, rose;
    } cases[] = {
        {1000, 51000, 262143328850, 50000},
        {262143000000, 1000000, 262143328850, 1328850},
        {5, 5, 100, 0},
        // A counter below its last value past its range is not believed.
        {500, 100, 400, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rose, count_energy_uj(c.before, c.now, c.range)) << c.before << " to " << c.now;
}

// Blanks around the number and a minus sign are accepted, but the number must be all there is: "12
// 34" is refused, not read as 12, and "4.5" is not cut to 4.
TEST(sensor_numbers, whole_numbers_alone)
{
    const struct {
        const char* text;
        bool read;
        long long number;
    } cases[] = {{"45000\n", true, 45000}, {" -2000 ", true, -2000}, {"0", true, 0},     {"", false, 0},
                 {"4.5", false, 0},        {"N/A", false, 0},        {"12 34", false, 0}};
    for (const auto& c : cases) {
        long long number = 0;
        EXPECT_EQ(c.read, parse_sensor_number(c.text, &number)) << c.text;
        // The number is compared only for accepted texts; the 0 in refused rows is a filler.
        if (c.read) {
            EXPECT_EQ(c.number, number) << c.text;
        }
    }
}

}  // namespace
