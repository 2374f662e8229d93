/*
 * Checks how a CPU limit is worked out from the text of Linux's cgroup files, first in the parsers
 * of single lines and values, then in the whole walk from a process's cgroup to its tightest
 * limit. The walk gets its files through a callback, read_table, whose context is a map from path
 * to contents, so each case is a small made-up system. A limit is in whole CPUs, rounded up, and a
 * quota is the exact fraction; in both, 0 means that there is no limit or none that can be read.
 */
#include "system/linux/cgroup_cpu_limit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

namespace {

// A line splits at its first two colons, and the path keeps any later ones: "0::/path:with:colons"
// gives id "0", no controllers and "/path:with:colons". With fewer than two colons, as in
// "4:memory", it is refused.
TEST(cgroup_memberships, parse_v1_v2_and_hybrid_lines)
{
    // (line, id, controllers, path; nullptr: not a membership)
    const struct {
        const char* line;
        const char* id;
        const char* controllers;
        const char* path;
    } cases[] = {
        {"12:cpu,cpuacct:/kubepods/pod1/abc", "12", "cpu,cpuacct", "/kubepods/pod1/abc"},
        {"1:name=systemd:/user.slice/session-2.scope", "1", "name=systemd", "/user.slice/session-2.scope"},
        {"0::/", "0", "", "/"},
        {"0::/path:with:colons", "0", "", "/path:with:colons"},
        {"garbage without colons", nullptr, nullptr, nullptr},
        {"4:memory", nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Left unset until the parser succeeds, so its fields are compared just for rows that
        // expect a membership. The ASSERT ends the test on a mismatch, before unset text could be
        // read.
        cgroup_membership found;
        ASSERT_EQ(c.id != nullptr, parse_cgroup_membership(c.line, &found)) << c.line;
        if (c.id) {
            EXPECT_STREQ(c.id, found.id);
            EXPECT_STREQ(c.controllers, found.controllers);
            EXPECT_STREQ(c.path, found.path);
        }
    }
    // The path is the slash and cgroup_text_max more characters, too long for a buffer of that
    // size. It has to be refused, not cut short, as a cut path would name another cgroup.
    const std::string too_long = "0::/" + std::string(cgroup_text_max, 'a');
    cgroup_membership found;
    EXPECT_FALSE(parse_cgroup_membership(too_long.c_str(), &found));
}

// The fields before " - " vary in number (none, "shared:9", or "master:1 shared:2"), so the file
// system's type has to be found by that separator. The type must match whole: cgroup2x is refused.
// Octal escapes are decoded, \040 to a space, \134 to a backslash and \011 to a tab. A line that
// ends after the type still counts, with empty options.
TEST(cgroup_mounts, parse_cgroup_file_systems_only)
{
    // (line, root, mount point, v2, super options; nullptr: not a cgroup mount)
    const struct {
        const char* line;
        const char* root;
        const char* mount_point;
        bool version2;
        const char* options;
    } cases[] = {
        {"33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct", "/",
         "/sys/fs/cgroup/cpu,cpuacct", false, "rw,cpu,cpuacct"},
        {"42 32 0:39 /kubepods/pod1 /sys/fs/cgroup rw master:1 shared:2 - cgroup2 cgroup2 rw,nsdelegate",
         "/kubepods/pod1", "/sys/fs/cgroup", true, "rw,nsdelegate"},
        {"50 32 0:40 /a\\040b /mnt/my\\040cgroups\\134x\\011 rw - cgroup2 none rw", "/a b", "/mnt/my cgroups\\x\t",
         true, "rw"},
        {"51 32 0:41 / /truncated rw - cgroup", "/", "/truncated", false, ""},
        {"22 1 0:21 / /proc rw,nosuid - proc proc rw", nullptr, nullptr, false, nullptr},
        {"52 32 0:42 / /no-separator rw cgroup cgroup rw,cpu", nullptr, nullptr, false, nullptr},
        {"53 32 0:43 / /sys/fs/cgroup rw - cgroup2x none rw", nullptr, nullptr, false, nullptr},
        {"54 32 - cgroup cgroup rw,cpu", nullptr, nullptr, false, nullptr},
        {"", nullptr, nullptr, false, nullptr},
    };
    for (const auto& c : cases) {
        cgroup_mount found;
        ASSERT_EQ(c.root != nullptr, parse_cgroup_mount(c.line, &found)) << c.line;
        if (c.root) {
            EXPECT_STREQ(c.root, found.root);
            EXPECT_STREQ(c.mount_point, found.mount_point);
            EXPECT_EQ(c.version2, found.version2);
            EXPECT_STREQ(c.options, found.options);
        }
    }
    // A mount point that fits exactly, and one a byte too long.
    for (const size_t length : {size_t(cgroup_text_max) - 1, size_t(cgroup_text_max)}) {
        // The slash and length - 1 letters make a mount point of exactly length characters. At
        // cgroup_text_max - 1 there is one byte left for the ending null; at cgroup_text_max there
        // is none, and the line is refused.
        const std::string line = "42 32 0:39 / /" + std::string(length - 1, 'm') + " rw - cgroup2 cgroup2 rw";
        cgroup_mount found;
        EXPECT_EQ(length < cgroup_text_max, parse_cgroup_mount(line.c_str(), &found)) << length;
    }
}

// The text is quota and period, and their quotient is rounded up: 150000 / 100000 = 1.5 gives 2,
// and 1 / 100000 gives 1, not 0, which would mean no limit. A quotient beyond an int stops at
// 2147483647. Anything but exactly two fields gives 0.
TEST(cgroup_limit_values, v2_cpu_max)
{
    const std::pair<const char*, int> cases[] = {
        {"max 100000\n", 0},
        {"200000 100000\n", 2},
        {"150000 100000", 2},
        {"50000 100000", 1},
        {"100000 100000", 1},
        {"1 100000", 1},
        {"400000 50000", 8},
        {"0 100000", 0},
        {"-5 100000", 0},
        {"200000 0", 0},
        {"200000", 0},
        {"", 0},
        {"garbage", 0},
        {"12x 100000", 0},
        {"max", 0},
        {"200000 100000 7", 0},
        {"99999999999999999999 1", 0},  // beyond any quota: malformed, not a wrap
        {"9223372036854775807 1", 2147483647},
    };
    for (const auto& [text, cpus] : cases)
        EXPECT_EQ(cpus, parse_cpu_max(text)) << '"' << text << '"';
}

// Here quota and period come from two files, each of which may end in a newline. A quota of -1
// means no limit; 250000 / 100000 = 2.5 gives 3.
TEST(cgroup_limit_values, v1_quota_and_period)
{
    const std::tuple<const char*, const char*, int> cases[] = {
        {"-1\n", "100000\n", 0}, {"200000\n", "100000\n", 2}, {"250000", "100000", 3}, {"50000", "100000", 1},
        {"100000", "50000", 2},  {"0", "100000", 0},          {"200000", "", 0},       {"", "100000", 0},
        {"abc", "100000", 0},    {"200000", "-1", 0},
    };
    for (const auto& [quota, period, cpus] : cases)
        EXPECT_EQ(cpus, parse_cfs_limit(quota, period)) << '"' << quota << "\" / \"" << period << '"';
    // A file that could not be read.
    EXPECT_EQ(0, parse_cfs_limit(nullptr, "100000"));
    // A quota without its period says nothing about CPUs, so either one missing gives 0.
    EXPECT_EQ(0, parse_cfs_limit("200000", nullptr));
    EXPECT_EQ(0, parse_cpu_max(nullptr));
}

using file_table = std::map<std::string, std::string>;

// A system's files by path; any other path cannot be read.
char* read_table(const char* path, void* context)
{
    const auto& files = *static_cast<const file_table*>(context);
    // The path must match to the letter, so the cases also check how paths are joined: a cgroup of
    // "/" has to lead to /sys/fs/cgroup/cpu.max, and one with a doubled slash would not be found.
    const auto found = files.find(path);
    // The copy comes from malloc and is the caller's from here on; the map keeps its own text for
    // the next read.
    return found == files.end() ? nullptr : strdup(found->second.c_str());
}

// The cpu controller stands on the second line, in a list with cpuacct. The line before it has
// another path, so taking the first line would lead to the wrong cgroup.
const char* const hybrid_cgroup =
    "4:memory:/pod\n"
    "2:cpu,cpuacct:/kubepods/pod1/leaf\n"
    "1:name=systemd:/kubepods/pod1/leaf\n"
    "0::/kubepods/pod1/leaf\n";
const char* const hybrid_mounts =
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"
    "41 32 0:38 / /sys/fs/cgroup/systemd rw - cgroup cgroup rw,name=systemd\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n";

// One made-up system and the limit to find in it. A limit file left out of contents is one that
// cannot be read, and that level then sets no limit.
struct walk_case {
    const char* name;
    file_table contents;
    int cpus;
};

// The walk goes from the leaf up to the mount point and keeps the smallest limit: 8, none and 2
// give 2. A mount's root is taken off the cgroup's path first, so /kubepods/pod1/c under root
// /kubepods/pod1 is read at /sys/fs/cgroup/c. Several cases hold a tighter limit in a file that
// must not count: in the hybrid one the v2 file says 1, but the v1 parent's 150000 / 100000 gives
// 2.
TEST(cgroup_cpu_limit, finds_the_tightest_limit_of_the_right_hierarchy)
{
    const std::string v1 = "/sys/fs/cgroup/cpu,cpuacct";
    const std::string v2 = "/sys/fs/cgroup";
    const std::string v2_mounts = "42 32 0:39 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    const walk_case cases[] = {
        {"v2, limit on the leaf",
         {{"/proc/self/cgroup", "0::/pods/a\n"},
          {"/proc/self/mountinfo", v2_mounts},
          {v2 + "/pods/a/cpu.max", "300000 100000\n"},
          {v2 + "/pods/cpu.max", "max 100000\n"}},
         3},
        {"v2, a parent tighter than the leaf",
         {{"/proc/self/cgroup", "0::/pods/a/b\n"},
          {"/proc/self/mountinfo", v2_mounts},
          {v2 + "/pods/a/b/cpu.max", "800000 100000\n"},
          {v2 + "/pods/a/cpu.max", "max 100000\n"},
          {v2 + "/pods/cpu.max", "200000 100000\n"}},
         2},
        {"v2, no limit anywhere",
         {{"/proc/self/cgroup", "0::/pods/a\n"},
          {"/proc/self/mountinfo", v2_mounts},
          {v2 + "/pods/a/cpu.max", "max 100000\n"}},
         0},
        {"v2, a malformed level counts as none",
         {{"/proc/self/cgroup", "0::/pods/a\n"},
          {"/proc/self/mountinfo", v2_mounts},
          {v2 + "/pods/a/cpu.max", "garbage\n"},
          {v2 + "/pods/cpu.max", "400000 100000\n"}},
         4},
        {"v2, own cgroup namespace: the mount point is the container's cgroup",
         {{"/proc/self/cgroup", "0::/\n"}, {"/proc/self/mountinfo", v2_mounts}, {v2 + "/cpu.max", "200000 100000\n"}},
         2},
        {"v2, mounted below the hierarchy's root",
         {{"/proc/self/cgroup", "0::/kubepods/pod1/c\n"},
          {"/proc/self/mountinfo", "42 32 0:39 /kubepods/pod1 /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
          {v2 + "/c/cpu.max", "300000 100000\n"},
          {v2 + "/cpu.max", "max 100000\n"},
          {v2 + "/kubepods/pod1/c/cpu.max", "100000 100000\n"}},
         3},
        {"v2, the cgroup lies outside the mounted root",
         {{"/proc/self/cgroup", "0::/elsewhere\n"},
          {"/proc/self/mountinfo", "42 32 0:39 /kubepods/pod1 /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
          {v2 + "/cpu.max", "100000 100000\n"},
          {v2 + "/elsewhere/cpu.max", "100000 100000\n"}},
         0},
        {"v2, escaped mount point",
         {{"/proc/self/cgroup", "0::/a\n"},
          {"/proc/self/mountinfo", "42 32 0:39 / /mnt/my\\040cgroups rw - cgroup2 cgroup2 rw\n"},
          {"/mnt/my cgroups/a/cpu.max", "200000 100000\n"}},
         2},
        {"hybrid: the v1 cpu hierarchy counts, not the v2 one",
         {{"/proc/self/cgroup", hybrid_cgroup},
          {"/proc/self/mountinfo", hybrid_mounts},
          {v1 + "/kubepods/pod1/leaf/cpu.cfs_quota_us", "-1\n"},
          {v1 + "/kubepods/pod1/leaf/cpu.cfs_period_us", "100000\n"},
          {v1 + "/kubepods/pod1/cpu.cfs_quota_us", "150000\n"},
          {v1 + "/kubepods/pod1/cpu.cfs_period_us", "100000\n"},
          {"/sys/fs/cgroup/unified/kubepods/pod1/leaf/cpu.max", "100000 100000\n"}},
         2},
        {"v1, co-mounted, limit at the hierarchy's root only",
         {{"/proc/self/cgroup", hybrid_cgroup},
          {"/proc/self/mountinfo", hybrid_mounts},
          {v1 + "/cpu.cfs_quota_us", "300000\n"},
          {v1 + "/cpu.cfs_period_us", "100000\n"}},
         3},
        {"v1, a container's own mount of its cgroup",
         {{"/proc/self/cgroup", "3:cpu,cpuacct:/libpod_parent/libpod-1\n"},
          {"/proc/self/mountinfo",
           "60 59 0:30 /libpod_parent/libpod-1 /sys/fs/cgroup/cpu,cpuacct ro - cgroup cgroup rw,cpu,cpuacct\n"},
          {v1 + "/cpu.cfs_quota_us", "200000\n"},
          {v1 + "/cpu.cfs_period_us", "100000\n"}},
         2},
        {"v1, the cpu hierarchy is not mounted: nothing to read",
         {{"/proc/self/cgroup", hybrid_cgroup},
          {"/proc/self/mountinfo", "41 32 0:38 / /sys/fs/cgroup/systemd rw - cgroup cgroup rw,name=systemd\n"}},
         0},
        {"v1, unreadable limit files",
         {{"/proc/self/cgroup", hybrid_cgroup}, {"/proc/self/mountinfo", hybrid_mounts}},
         0},
        {"neither /proc file", {}, 0},
        {"empty /proc files", {{"/proc/self/cgroup", ""}, {"/proc/self/mountinfo", ""}}, 0},
    };
    // The context is a plain void*, so the const has to be cast away to pass the map; read_table
    // puts it back and changes nothing.
    for (const auto& c : cases)
        EXPECT_EQ(c.cpus, find_cgroup_cpu_limit(read_table, const_cast<file_table*>(&c.contents))) << c.name;
}

// The same walk, not rounded: --load takes a share of the quota itself.
TEST(cgroup_cpu_limit, finds_the_tightest_quota_exactly)
{
    const std::string v2 = "/sys/fs/cgroup";
    const std::string v2_mounts = "42 32 0:39 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
    const struct {
        const char* name;
        file_table contents;
        double cpus;
    } cases[] = {
        {"v2, 0.7 of a CPU",
         {{"/proc/self/cgroup", "0::/a\n"}, {"/proc/self/mountinfo", v2_mounts}, {v2 + "/a/cpu.max", "70000 100000\n"}},
         0.7},
        // Both round up to 1: only the exact quotas tell which is tighter.
        {"v2, a parent's 0.7 under a leaf's 0.9",
         {{"/proc/self/cgroup", "0::/a/b\n"},
          {"/proc/self/mountinfo", v2_mounts},
          {v2 + "/a/b/cpu.max", "90000 100000\n"},
          {v2 + "/a/cpu.max", "35000 50000\n"}},
         0.7},
        {"v1, 1.5 CPUs in another period",
         {{"/proc/self/cgroup", "3:cpu,cpuacct:/c\n"},
          {"/proc/self/mountinfo", "60 59 0:30 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/c/cpu.cfs_quota_us", "75000\n"},
          {"/sys/fs/cgroup/cpu,cpuacct/c/cpu.cfs_period_us", "50000\n"}},
         1.5},
        {"no limit",
         {{"/proc/self/cgroup", "0::/a\n"}, {"/proc/self/mountinfo", v2_mounts}, {v2 + "/a/cpu.max", "max 100000\n"}},
         0},
    };
    for (const auto& c : cases) {
        // The quota comes out of a division, so this comparison allows a difference in the last
        // few bits.
        EXPECT_DOUBLE_EQ(c.cpus, find_cgroup_cpu_quota(read_table, const_cast<file_table*>(&c.contents))) << c.name;
        // The rounded walk must agree with the exact one on the same files: 0.7 goes with 1, 1.5
        // with 2, and 0 stays 0.
        EXPECT_EQ(round_up_cpus(c.cpus), find_cgroup_cpu_limit(read_table, const_cast<file_table*>(&c.contents)))
            << c.name;
    }
    // A whole number stays as it is, and the least bit above it takes one more CPU. Zero must not
    // become 1, as that would turn no limit into a limit of one CPU.
    EXPECT_EQ(1, round_up_cpus(0.7));
    EXPECT_EQ(2, round_up_cpus(2.0));
    EXPECT_EQ(3, round_up_cpus(2.000001));
    EXPECT_EQ(0, round_up_cpus(0));
}

}  // namespace
