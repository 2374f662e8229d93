// Where each processor sits, read from sysfs trees of machines held in
// memory, and the processor's model from /proc/cpuinfo.
#include "system/linux/cpu_topology_linux.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "unit/file_tree.h"

namespace {

// One processor's topology folder: its package, core and thread list; a
// field of "" is a file the kernel does not give.
struct topology_files {
    // The N of cpuN in the path. Leaving a row out leaves a hole in the numbering, which is how an
    // offline processor is shown.
    int number;
    const char* package;
    const char* core;
    const char* core_cpus;  // core_cpus_list, since Linux 5.6
    const char* siblings;   // thread_siblings_list, before it
};

// Turns the rows into the sysfs paths the readers ask for. A field of "" adds no path, so
// read_from_tree answers null for it, as for a file that does not exist, and not with an empty
// text. A field must not be null, since its first character is read to decide this.
file_tree make_tree(const std::vector<topology_files>& processors)
{
    file_tree tree;
    for (const auto& p : processors) {
        const std::string folder = "/sys/devices/system/cpu/cpu" + std::to_string(p.number) + "/topology/";
        const std::pair<const char*, const char*> files[] = {{"physical_package_id", p.package},
                                                             {"core_id", p.core},
                                                             {"core_cpus_list", p.core_cpus},
                                                             {"thread_siblings_list", p.siblings}};
        for (const auto& [name, text] : files)
            if (text[0] != '\0')
                tree[folder + name] = text;
    }
    return tree;
}

// The position counts processors through the list in the order written, not by their numbers. For
// 9 in "0-3,8-11", the four of 0-3 and then 8 come before it, so it is 5; for 130 in
// "0-63,128-191" it is 64 + 2 = 66; and 4 in "12,4" is at 1. A range with no end, as in "2-",
// holds nothing, not even the number it starts with.
TEST(cpu_lists, find_a_processor_and_its_place_in_the_list)
{
    // (list, processor, found, position)
    const struct {
        const char* list;
        int number;
        bool found;
        // Compared only where the processor is found, so the -1 of the other rows documents the
        // case but is not checked.
        int position;
    } cases[] = {
        {"0,8\n", 8, true, 1},
        {"0,8\n", 0, true, 0},
        {"0-1\n", 1, true, 1},
        {"0-3,8-11", 9, true, 5},
        {"0-3,8-11", 5, false, -1},
        {"5", 5, true, 0},
        {"", 0, false, -1},
        {"x", 0, false, -1},
        {"2-", 2, false, -1},
        {"12,4", 4, true, 1},
        {"0-63,128-191\n", 130, true, 66},
    };
    for (const auto& c : cases) {
        // Set anew for each row, so a position left from the row before cannot pass for this
        // one's.
        int position = -1;
        EXPECT_EQ(c.found, find_in_cpu_list(c.list, c.number, &position)) << c.list << " " << c.number;
        if (c.found) {
            EXPECT_EQ(c.position, position) << c.list << " " << c.number;
        }
    }
}

// The list has the first word. Where it can be read, the processor's own file is not consulted: in
// the first row that file says "0", yet own stays -1. Where the list is null, empty or cut short,
// listed is -1 and the own file decides, with 0 for offline, 1 for online and -1 for a missing
// file or any other number, such as 2.
TEST(presence, from_the_list_of_processors_online_or_else_each_one_s_own_file)
{
    // (what, the list's text or null, processor 3's own online file or null; listed, own)
    const struct {
        const char* what;
        const char* list;
        const char* own;
        // In both, 1 is yes, 0 is no and -1 is not known.
        int listed, own_state;
    } cases[] = {
        {"listed", "0-2,3\n", "0\n", 1, -1},
        {"offline: left out of the list", "0-2,4-7\n", "1\n", 0, -1},
        {"no list: its own file, offline", nullptr, "0\n", -1, 0},
        {"no list: its own file, online", nullptr, "1\n", -1, 1},
        {"a list cut short tells nothing", "0-", "1\n", -1, 1},
        {"an empty list tells nothing", "\n", "0\n", -1, 0},
        {"no list, and no file, as for a processor that cannot go offline", nullptr, nullptr, -1, -1},
        {"no list, and a file that holds no state", nullptr, "2\n", -1, -1},
    };
    for (const auto& c : cases) {
        file_tree tree;
        // Null leaves the file out of the tree, unlike the "" of the other tables here.
        if (c.own)
            tree["/sys/devices/system/cpu/cpu3/online"] = c.own;
        // The list is handed over as text, already read, so the tree needs to hold no more than
        // the processor's own file.
        const presence_facts facts = find_presence_linux(read_from_tree, &tree, "/sys/devices/system/cpu", c.list, 3);
        EXPECT_EQ(c.listed, facts.listed) << c.what;
        EXPECT_EQ(c.own_state, facts.own) << c.what;
        // Neither the list nor the online file fills this in, so it stays at not known in every
        // row.
        EXPECT_EQ(-1, facts.affine) << c.what;
    }
}

// A place as the tests spell it out, without the group, which expect_places checks by itself. A -1
// stands for a value the files did not give.
struct expected_place {
    int number;
    int package;
    int core;
    int thread;
};

// Reads each expected processor from the tree and compares field by field, so that one failure
// names the processor and the value that is off.
void expect_places(const file_tree& tree, const std::vector<expected_place>& expected)
{
    for (const auto& e : expected) {
        // The callback's context is a plain void*, which cannot take a pointer to const. The cast
        // is sound because read_from_tree turns it back into a pointer to a const tree and only
        // looks up in it.
        const processor_place place =
            read_topology_place(read_from_tree, const_cast<file_tree*>(&tree), "/sys/devices/system/cpu", e.number);
        // Linux has no processor groups, and -1 says so; the number is the one asked for, even
        // where the processor has no files.
        EXPECT_EQ(-1, place.processor.group);
        EXPECT_EQ(e.number, place.processor.number);
        EXPECT_EQ(e.package, place.package) << "processor " << e.number;
        EXPECT_EQ(e.core, place.core) << "processor " << e.number;
        EXPECT_EQ(e.thread, place.thread) << "processor " << e.number;
    }
}

TEST(topology, two_packages_with_two_hardware_threads_a_core)
{
    // Linux numbers the first thread of every core before the second ones:
    // processor n and n + 4 share a core.
    const file_tree tree = make_tree({{0, "0", "0", "0,4", "0,4"},
                                      {1, "0", "1", "1,5", "1,5"},
                                      {2, "1", "0", "2,6", "2,6"},
                                      {3, "1", "1", "3,7", "3,7"},
                                      {4, "0", "0", "0,4", "0,4"},
                                      {5, "0", "1", "1,5", "1,5"},
                                      {6, "1", "0", "2,6", "2,6"},
                                      {7, "1", "1", "3,7", "3,7"}});
    // The thread is the processor's position in its core's list: 4 is second in "0,4", so it is
    // thread 1. Core numbers start again in each package, so processors 0 and 2 both have core 0,
    // and only package and core together tell the cores apart.
    expect_places(tree, {{0, 0, 0, 0},
                         {1, 0, 1, 0},
                         {2, 1, 0, 0},
                         {3, 1, 1, 0},
                         {4, 0, 0, 1},
                         {5, 0, 1, 1},
                         {6, 1, 0, 1},
                         {7, 1, 1, 1}});
}

TEST(topology, holes_in_the_numbering_and_files_the_kernel_does_not_give)
{
    // Processors 2 and 3 offline, core numbers with gaps (as on many Intel
    // parts), an older kernel with thread_siblings_list alone, a package the
    // kernel writes as -1, a processor with no topology at all, and a
    // processor missing from its own list.
    const file_tree tree = make_tree({{0, "0", "0", "", "0-1"},
                                      {1, "0", "0", "", "0-1"},
                                      {4, "0", "8", "", "4"},
                                      {5, "-1", "9", "", "5"},
                                      {6, "0", "garbage", "", "1"}});
    // Each value fails by itself. Processor 5 loses its package but keeps core 9 and thread 0.
    // Processor 6 keeps package 0, while "garbage" gives core -1 and a list without it gives
    // thread -1. Processor 7 has no files, so all three are -1. Core 8 stays 8: numbers are passed
    // on as the kernel gives them, not closed up.
    expect_places(tree, {{0, 0, 0, 0}, {1, 0, 0, 1}, {4, 0, 8, 0}, {5, -1, 9, 0}, {6, 0, -1, -1}, {7, -1, -1, -1}});
}

// One cache folder of a processor: cpuN/cache/indexK, with its type, level,
// id and shared_cpu_list; a field of "" is a file the kernel does not give.
// The kernel numbers a processor's folders from 0 without gaps.
struct cache_files {
    int number;
    // The folder's number, which is not the cache's level: below, index1 is an instruction L1 on
    // one processor and an L3 on another.
    int index;
    const char* type;
    const char* level;
    const char* id;
    const char* shared;
};

// The level goes above bit 24 and the id below it, so equal numbers mean the same cache: 3 << 24 |
// 1 is 50331649 for both processors 2 and 3. Their list is "2-3", so the 1 shows that an id, where
// there is one, wins over the first sharer. Without ids, "4-7" gives 2 << 24 | 4.
TEST(topology, the_last_level_cache_is_the_highest_data_cache_told_apart_by_its_id_or_first_sharer)
{
    // (the folders, then each processor's expected cache: level << 24 | id)
    const struct {
        const char* what;
        std::vector<cache_files> folders;
        // Pairs of processor and packed cache, or -1 where no cache can be told. A level 3 folder
        // with neither id nor sharers gives -1 too, as nothing would tell that cache from another.
        std::vector<std::pair<int, int>> expected;
    } cases[] = {
        {"two L3s of two processors each, beside private L1s and L2s",
         {{0, 0, "Data", "1", "0", "0"},
          {0, 1, "Instruction", "1", "0", "0"},
          {0, 2, "Unified", "2", "0", "0"},
          {0, 3, "Unified", "3", "0", "0-1"},
          {1, 0, "Data", "1", "1", "1"},
          {1, 1, "Unified", "3", "0", "0-1"},
          {2, 0, "Unified", "3", "1", "2-3"},
          {3, 0, "Unified", "3", "1", "2-3"}},
         {{0, 3 << 24 | 0}, {1, 3 << 24 | 0}, {2, 3 << 24 | 1}, {3, 3 << 24 | 1}}},
        {"no ids, as on many ARM machines: the first processor that shares it",
         {{4, 0, "Data", "1", "", "4"},
          {4, 1, "Unified", "2", "", "4-7\n"},
          {5, 0, "Data", "1", "", "5"},
          {5, 1, "Unified", "2", "", "4-7\n"}},
         {{4, 2 << 24 | 4}, {5, 2 << 24 | 4}}},
        {"an instruction cache of a higher level counts for nothing",
         {{0, 0, "Data", "1", "0", "0"}, {0, 1, "Instruction", "2", "0", "0-3"}},
         {{0, 1 << 24 | 0}}},
        {"no cache folder, or one that tells nothing", {{1, 0, "Unified", "3", "", ""}}, {{0, -1}, {1, -1}}},
    };
    for (const auto& c : cases) {
        // A new tree for each case, so that folders of one machine do not show up in the next.
        file_tree tree;
        for (const auto& f : c.folders) {
            const std::string folder = "/sys/devices/system/cpu/cpu" + std::to_string(f.number) + "/cache/index" +
                                       std::to_string(f.index) + "/";
            const std::pair<const char*, const char*> files[] = {
                {"type", f.type}, {"level", f.level}, {"id", f.id}, {"shared_cpu_list", f.shared}};
            for (const auto& [name, text] : files)
                if (text[0] != '\0')
                    tree[folder + name] = text;
        }
        // These trees have cache folders but no topology folder, so the cache has to be found
        // without the package, core or thread.
        for (const auto& [number, cache] : c.expected)
            EXPECT_EQ(cache, read_topology_place(read_from_tree, &tree, "/sys/devices/system/cpu", number).cache)
                << c.what << ", processor " << number;
    }
}

// Sizes come as text in units of 1024 bytes, so "1024K" is 1 << 20 bytes, and sharers is how many
// processors the list holds, so "0-3" is 4. A missing size gives 0 bytes and leaves that level's
// number and sharers as they are.
TEST(topology, each_level_s_size_and_sharers_where_the_kernel_gives_them)
{
    // Two clusters of two processors, each cluster sharing an L2, all four
    // an L3; processor 1's L2 without a size; processor 9 with no cache
    // folder at all.
    file_tree tree;
    const struct {
        int number, index;
        const char *type, *level, *size, *shared;
    } folders[] = {
        {0, 0, "Data", "1", "32K\n", "0\n"},         {0, 1, "Instruction", "1", "32K\n", "0\n"},
        {0, 2, "Unified", "2", "1024K\n", "0-1"},    {0, 3, "Unified", "3", "16384K\n", "0-3\n"},
        {1, 0, "Data", "1", "32K\n", "1\n"},         {1, 1, "Unified", "2", "", "0-1"},
        {1, 2, "Unified", "3", "16384K\n", "0-3\n"},
    };
    for (const auto& f : folders) {
        const std::string folder =
            "/sys/devices/system/cpu/cpu" + std::to_string(f.number) + "/cache/index" + std::to_string(f.index) + "/";
        tree[folder + "type"] = f.type;
        tree[folder + "level"] = f.level;
        tree[folder + "shared_cpu_list"] = f.shared;
        // Only the size can be missing here; the other three files are written for each folder.
        if (f.size[0] != '\0')
            tree[folder + "size"] = f.size;
    }
    // (processor, then level, bytes and sharers of its first, second and last)
    const struct {
        int number;
        // Each is level, bytes, sharers, in that order, and all zeros where there is no such
        // level.
        cache_level_facts first, second, last;
    } cases[] = {
        {0, {1, 32 << 10, 1}, {2, 1 << 20, 2}, {3, 16 << 20, 4}},
        {1, {1, 32 << 10, 1}, {2, 0, 2}, {3, 16 << 20, 4}},
        {9, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const processor_caches caches =
            read_topology_caches(read_from_tree, &tree, "/sys/devices/system/cpu", c.number);
        // Sets each expected level beside the one read, so one loop can compare all three.
        const std::pair<cache_level_facts, cache_level_facts> levels[] = {
            {c.first, caches.first}, {c.second, caches.second}, {c.last, caches.last}};
        for (const auto& [expected, read] : levels) {
            EXPECT_EQ(expected.level, read.level) << "processor " << c.number;
            EXPECT_EQ(expected.bytes, read.bytes) << "processor " << c.number << ", level " << expected.level;
            EXPECT_EQ(expected.sharers, read.sharers) << "processor " << c.number << ", level " << expected.level;
        }
    }
}

// The first entry that has a name wins, so processor 1's "other" is ignored, and the spaces after
// a name are cut. Without a model name, the ARM implementer and part make up the model. A key must
// match whole: "model" is not "model name", and "microcodes" is not "microcode".
TEST(cpuinfo, gives_the_model_and_microcode_where_it_has_them)
{
    // (text, model, microcode)
    const struct {
        const char* text;
        const char* model;
        const char* microcode;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC 7B13 64-Core Processor  \n"
         "microcode\t: 0xa0011d1\n\nprocessor\t: 1\nmodel name\t: other\n",
         "AMD EPYC 7B13 64-Core Processor", "0xa0011d1"},
        {"processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\nCPU architecture: 8\nCPU variant\t: 0x3\n"
         "CPU part\t: 0xd0c\nCPU revision\t: 1\n",
         "implementer 0x41, part 0xd0c", ""},
        {"model\t\t: 1\nmodel name: QEMU Virtual CPU version 2.5+\n", "QEMU Virtual CPU version 2.5+", ""},
        {"microcodes : 1\nprocessor : 0\n", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const processor_model model = parse_cpuinfo_model(c.text);
        EXPECT_STREQ(c.model, model.model) << c.text;
        EXPECT_STREQ(c.microcode, model.microcode) << c.text;
    }
    // Null text, as when the file could not be read, gives the same empty model as an empty text.
    EXPECT_STREQ("", parse_cpuinfo_model(nullptr).model);
}

}  // namespace
