// The choice of vector unit for --full, over this build's table of units and
// a table of machines' facts: each build tests the machines of its own
// processor family, so that the x86, ARM and portable presets together cover
// every family's table.
#include "units/unit_caches.h"
#include "units/vector_unit.h"

#include "stretch/worker_stretch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// CPUID and XCR0 bits as the processor's manuals number them; AT_HWCAP's.
constexpr unsigned sse = 1u << 25;                                      // leaf 1, EDX
constexpr unsigned fma = 1u << 12, osxsave = 1u << 27, avx = 1u << 28;  // leaf 1, ECX
constexpr unsigned avx512f = 1u << 16;                                  // leaf 7, EBX
// The low three bits are the x87, XMM and upper YMM state; 0xe7 adds bits 5 to 7, the mask
// registers and the two parts of the ZMM state. AVX needs the system to save the first set,
// AVX-512 both.
constexpr unsigned long long xmm_ymm = 0x7, with_zmm = 0xe7;
// Bit 0 is floating point and bit 1 Advanced SIMD. The ARM machine with 0x1 has the first without
// the second, and so cannot run neon.
constexpr unsigned long fp_asimd = 0x3;

struct machine {
    const char* name;
    // Fields that a row does not name are zero, so a row states the features its machine has and
    // lacks all the others.
    vector_facts facts;
    // On a machine that can run nothing this is still a unit's name: no_sse has "sse" here and
    // "none" among the usable ones.
    const char* widest;  // what --full alone fills, or the unit it reports missing
    const char* usable;  // the units the line lists
};

// GoogleTest finds this by the argument's type and uses it to print a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const machine& m, std::ostream* os)
{
    *os << m.name;
}

// Neighbouring rows differ by few facts, so that each condition is tried by itself. A feature bit
// is not enough: avx needs OSXSAVE and the YMM state in XCR0 too, where 0x3 lacks bit 2, and
// fma_without_avx stays at sse although its FMA bit is set.
const machine machines[] = {
    {"sse_only", {family_x86, {.cpuid1_edx = sse}}, "sse", "sse"},
    {"avx_without_osxsave", {family_x86, {.cpuid1_ecx = avx, .cpuid1_edx = sse}}, "sse", "sse"},
    {"avx_without_ymm_state",
     {family_x86, {.cpuid1_ecx = avx | osxsave, .cpuid1_edx = sse, .xcr0 = 0x3}},
     "sse",
     "sse"},
    {"avx", {family_x86, {.cpuid1_ecx = avx | osxsave, .cpuid1_edx = sse, .xcr0 = xmm_ymm}}, "avx", "sse, avx"},
    {"avx_with_fma",
     {family_x86, {.cpuid1_ecx = avx | fma | osxsave, .cpuid1_edx = sse, .xcr0 = xmm_ymm}},
     "fma",
     "sse, avx, fma"},
    {"fma_without_avx", {family_x86, {.cpuid1_ecx = fma | osxsave, .cpuid1_edx = sse, .xcr0 = xmm_ymm}}, "sse", "sse"},
    {"avx512_without_zmm_state",
     {family_x86, {.cpuid1_ecx = avx | fma | osxsave, .cpuid1_edx = sse, .cpuid7_ebx = avx512f, .xcr0 = xmm_ymm}},
     "fma",
     "sse, avx, fma"},
    {"avx512",
     {family_x86, {.cpuid1_ecx = avx | fma | osxsave, .cpuid1_edx = sse, .cpuid7_ebx = avx512f, .xcr0 = with_zmm}},
     "avx512",
     "sse, avx, fma, avx512"},
    {"no_sse", {family_x86, {}}, "sse", "none"},
    {"arm_with_neon", {family_arm64, {.hwcap = fp_asimd}}, "neon", "neon"},
    {"arm_without_asimd", {family_arm64, {.hwcap = 0x1}}, "neon", "none"},
    {"portable", {family_other, {}}, "generic", "generic"},
};

class unit_choice_on : public testing::TestWithParam<machine> {};

// One table serves the choice and the messages alike, which also lets a test compare a chosen unit
// with a row by its address.
const unit_table table = find_unit_table();

// A set of kinds is a mask with one bit for each value_kind.
constexpr unsigned float_only = 1u << kind_float;

// The formatter is not handed the choice; it gets the same table, facts, name and kinds. A caller
// must therefore pass what it passed to choose_vector_unit for the two to tell of the same
// problem.
std::string problem_line(const vector_facts& facts, const char* requested, unsigned kinds = float_only)
{
    char line[320];
    format_unit_problem(line, sizeof line, table, facts, requested, kinds);
    return line;
}

TEST_P(unit_choice_on, widest_and_what_each_name_gets)
{
    const machine& m = GetParam();
    // The rows of all families are in every build, but the table has the units of one, so the
    // other rows are skipped and not failed.
    if (m.facts.family != table.family)
        GTEST_SKIP() << "a machine of another processor family than this build's";
    // A null name asks for the widest unit that can run, as --full does without a value.
    const unit_choice widest = choose_vector_unit(table, m.facts, nullptr, float_only);
    // An assertion that ends the test, since the next line reads the unit's name. It holds for a
    // machine that can run nothing as well, where the unit is the one reported missing.
    ASSERT_NE(nullptr, widest.unit);
    EXPECT_STREQ(m.widest, widest.unit->name);
    const std::string usable = m.usable;
    EXPECT_EQ(usable != "none", widest.problem == unit_ok);
    // Every unit of the table, by name: runs exactly when the machine can run
    // it, else the line says why and lists what can.
    for (int unit = 0; unit < table.count; ++unit) {
        const char* name = table.units[unit].name;
        const unit_choice choice = choose_vector_unit(table, m.facts, name, float_only);
        // Both the list and the name are closed in by separators so that whole names alone match.
        // In ", sse, avx512," a search for ", avx," finds nothing, where a bare "avx" would be
        // found inside avx512.
        const bool runs = (", " + usable + ",").find(", " + std::string(name) + ",") != std::string::npos;
        // The row itself is expected even when it cannot run, so a caller can still name the unit
        // it refuses.
        EXPECT_EQ(&table.units[unit], choice.unit) << name;
        EXPECT_EQ(runs, choice.problem == unit_ok) << name;
        if (!runs) {
            const std::string line = problem_line(m.facts, name);
            // rfind with position 0 looks at the start of the line alone, so a result of 0 means
            // that the line begins with this text.
            EXPECT_EQ(0u, line.rfind(std::string("vecload: ") + name + " ", 0)) << line;
            // The newline after the list makes sure that no further unit follows the usable ones.
            EXPECT_NE(std::string::npos, line.find("; this machine can run: " + usable + "\n")) << line;
        }
    }
}

// Every unit's stretch of every kind is there and fits what it says of
// itself: its kind, its unit's title, and lanes that fill the unit's
// registers as its float lanes do.
TEST(unit_table, every_unit_has_its_stretches)
{
    ASSERT_GT(table.count, 0);
    for (int unit = 0; unit < table.count; ++unit) {
        const vector_unit& row = table.units[unit];
        const worker_stretch* floats = row.lanes.float_lanes.stretch;
        // The float stretch is the measure for the title and the width of the other kinds below,
        // so the test cannot go on without it.
        ASSERT_NE(nullptr, floats) << row.name;
        for (int kind = 0; kind < kind_count; ++kind) {
            const worker_stretch* stretch = find_unit_kind(row, static_cast<value_kind>(kind)).stretch;
            if (stretch == nullptr)
                continue;
            EXPECT_NE(nullptr, stretch->run) << row.name << " " << kind_table[kind].name;
            EXPECT_GE(stretch->chains, 1) << row.name << " " << kind_table[kind].name;
            EXPECT_EQ(kind, stretch->kind) << row.name << " " << kind_table[kind].name;
            EXPECT_STREQ(floats->title, stretch->title) << row.name << " " << kind_table[kind].name;
            // Compares register widths in bytes, a float lane being 4. Four float lanes make 16
            // bytes, so a double stretch of the same unit must have two lanes of 8.
            EXPECT_EQ(floats->lanes * 4, stretch->lanes * find_lane_bytes(stretch->kind))
                << row.name << " " << kind_table[kind].name;
            const bool integer = kind_table[kind].integer;
            // An equality, so it binds both ways: an integer kind must have one of these two
            // shapes, and a floating-point kind may have neither.
            EXPECT_EQ(integer, stretch->shape == shape_multiplied || stretch->shape == shape_shifted)
                << row.name << " " << kind_table[kind].name;
        }
        // Each row is held against all rows before it, which shows that names are unique and
        // widths do not grow down the table. Equal widths are allowed, since avx and fma fill the
        // same 256-bit registers.
        for (int other = 0; other < unit; ++other) {
            EXPECT_STRNE(row.name, table.units[other].name);
            // Widest first.
            EXPECT_GE(table.units[other].lanes.float_lanes.stretch->lanes, floats->lanes) << row.name;
        }
    }
}

// --kinds: the widest unit that runs every kind asked for, or a line that
// says which kind a unit lacks and what this machine runs.
TEST(unit_choice, kinds_on_x86_machines)
{
    if (table.family != family_x86)
        GTEST_SKIP() << "the machines are x86 ones";
    // These bits belong to different registers: SSE2 to EDX and SSE4.1 to ECX of leaf 1, AVX2 and
    // AVX-512DQ to EBX of leaf 7. Each has to go into its own field of the facts.
    constexpr unsigned sse2 = 1u << 26, sse41 = 1u << 19, avx2 = 1u << 5, avx512dq = 1u << 17;
    constexpr unsigned all = all_kinds, ints = 1u << kind_int32 | 1u << kind_int64;
    const vector_facts sse_only = {family_x86, {.cpuid1_edx = sse}};
    const vector_facts core2 = {family_x86, {.cpuid1_edx = sse | sse2}};
    // Has AVX but neither FMA nor AVX2, so its widest unit runs floating point alone and integers
    // have to go to sse.
    const vector_facts sandy_bridge = {
        family_x86, {.cpuid1_ecx = avx | osxsave | sse41, .cpuid1_edx = sse | sse2, .xcr0 = xmm_ymm}};
    const vector_facts haswell = {
        family_x86,
        {.cpuid1_ecx = avx | fma | osxsave | sse41, .cpuid1_edx = sse | sse2, .cpuid7_ebx = avx2, .xcr0 = xmm_ymm}};
    // Differs from skylake in AVX-512DQ alone, so the int64 cases show what that one bit decides.
    const vector_facts knights = {family_x86,
                                  {.cpuid1_ecx = avx | fma | osxsave | sse41,
                                   .cpuid1_edx = sse | sse2,
                                   .cpuid7_ebx = avx2 | avx512f,
                                   .xcr0 = with_zmm}};
    const vector_facts skylake = {family_x86,
                                  {.cpuid1_ecx = avx | fma | osxsave | sse41,
                                   .cpuid1_edx = sse | sse2,
                                   .cpuid7_ebx = avx2 | avx512f | avx512dq,
                                   .xcr0 = with_zmm}};
    const struct {
        const char* name;
        const vector_facts& facts;
        const char* requested;
        // The kinds must all run on one unit. With SSE alone, float and double together find none,
        // although float by itself would run on sse.
        unsigned kinds;
        // Either this or the line is null, and the loop takes the kind of case from it.
        const char* unit;  // what runs, or null
        const char* line;  // else what the user is told
    } cases[] = {
        {"every kind on avx512", skylake, nullptr, all, "avx512", nullptr},
        {"every kind on fma", haswell, nullptr, all, "fma", nullptr},
        {"no AVX2: the integers fall back to sse", sandy_bridge, nullptr, ints, "sse", nullptr},
        {"no AVX2: floating point stays on avx", sandy_bridge, nullptr, 1u << kind_double, "avx", nullptr},
        {"no DQ: int64 falls back to fma", knights, nullptr, 1u << kind_int64, "fma", nullptr},
        {"no DQ: int32 stays on avx512", knights, nullptr, 1u << kind_int32, "avx512", nullptr},
        {"avx named without AVX2", sandy_bridge, "avx", all, nullptr,
         "vecload: avx cannot run int32 here: it needs AVX2; this machine runs float, double, int32 and int64 on "
         "sse; float and double on avx\n"},
        {"avx512 named without DQ", knights, "avx512", 1u << kind_int64, nullptr,
         "vecload: avx512 cannot run int64 here: it needs AVX-512DQ; this machine runs float, double, int32 and "
         "int64 on sse; float, double, int32 and int64 on avx; float, double, int32 and int64 on fma; float, double "
         "and int32 on avx512\n"},
        {"no SSE2", sse_only, nullptr, 1u << kind_float | 1u << kind_double, nullptr,
         "vecload: no vector unit here runs all of float and double; this machine runs float on sse\n"},
        {"no SSE4.1", core2, "sse", 1u << kind_int32, nullptr,
         "vecload: sse cannot run int32 here: it needs SSE4.1; this machine runs float, double and int64 on sse\n"},
    };
    for (const auto& c : cases) {
        const unit_choice choice = choose_vector_unit(table, c.facts, c.requested, c.kinds);
        if (c.unit) {
            EXPECT_EQ(unit_ok, choice.problem) << c.name;
            ASSERT_NE(nullptr, choice.unit) << c.name;
            EXPECT_STREQ(c.unit, choice.unit->name) << c.name;
        } else {
            // The refusals in this table are all for a kind, including those where no unit was
            // named: there the line speaks of every unit and not of one.
            EXPECT_EQ(unit_no_kind, choice.problem) << c.name;
            EXPECT_EQ(c.line, problem_line(c.facts, c.requested, c.kinds)) << c.name;
        }
    }
}

// The names become part of the test names, where GoogleTest takes letters, digits and underscores
// and wants no two alike. A new machine's name has to keep to that.
INSTANTIATE_TEST_SUITE_P(machines, unit_choice_on, testing::ValuesIn(machines),
                         [](const testing::TestParamInfo<machine>& info) { return std::string(info.param.name); });

// The processor has AVX-512F but XCR0 lacks the ZMM state, so the system is what keeps avx512 from
// running and fma is the widest left.
const vector_facts fma_machine = {
    family_x86, {.cpuid1_ecx = avx | fma | osxsave, .cpuid1_edx = sse, .cpuid7_ebx = avx512f, .xcr0 = xmm_ymm}};

TEST(unit_choice, why_a_unit_cannot_run)
{
    if (table.family != family_x86)
        GTEST_SKIP() << "the lines are those of the x86 units";
    const struct {
        // An empty name is not the same as a null one: null asks for the widest unit, while "" is
        // an error of its own, unit_unnamed.
        const char* requested;
        unit_problem problem;
        // A name from the user is echoed with care: the escape character comes out as "?", so it
        // cannot act on a terminal, and the 43-character name is cut to its first 40 with "..."
        // after them.
        const char* line;
    } cases[] = {
        {"avx512", unit_no_system,
         "vecload: avx512 needs the operating system to save the AVX-512 registers, which it does not; this machine "
         "can "
         "run: sse, avx, fma\n"},
        {"neon", unit_unknown,
         "vecload: there is no vector unit \"neon\" in this build, which is for x86; this machine can run: sse, avx, "
         "fma\n"},
        {"", unit_unnamed, "vecload: --full= names no vector unit; this machine can run: sse, avx, fma\n"},
        {"avx2", unit_unknown,
         "vecload: there is no vector unit \"avx2\" in this build, which is for x86; this machine can run: sse, avx, "
         "fma\n"},
        {"a\x1b[2Jb", unit_unknown,
         "vecload: there is no vector unit \"a?[2Jb\" in this build, which is for x86; this machine can run: sse, avx, "
         "fma\n"},
        {"0123456789012345678901234567890123456789xyz", unit_unknown,
         "vecload: there is no vector unit \"0123456789012345678901234567890123456789...\" in this build, which is "
         "for x86; this machine can run: sse, avx, fma\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.problem, choose_vector_unit(table, fma_machine, c.requested, float_only).problem) << c.requested;
        EXPECT_EQ(c.line, problem_line(fma_machine, c.requested));
    }
    // The same as fma_machine but for the AVX-512F bit. Now the processor is what lacks something,
    // and the line must say so instead of naming the operating system.
    const vector_facts avx512_less = {family_x86,
                                      {.cpuid1_ecx = avx | fma | osxsave, .cpuid1_edx = sse, .xcr0 = xmm_ymm}};
    EXPECT_EQ("vecload: avx512 needs AVX-512F, which this processor lacks; this machine can run: sse, avx, fma\n",
              problem_line(avx512_less, "avx512"));
}

TEST(unit_choice, names_in_either_case)
{
    if (table.family != family_x86)
        GTEST_SKIP() << "the names are those of the x86 units";
    EXPECT_STREQ("fma", choose_vector_unit(table, fma_machine, "FMA", float_only).unit->name);
    EXPECT_EQ(unit_ok, choose_vector_unit(table, fma_machine, "Avx", float_only).problem);
    // The whole name has to match: "avx-" goes on past a unit's name and "ss" stops short of one,
    // and both are unknown.
    EXPECT_EQ(unit_unknown, choose_vector_unit(table, fma_machine, "avx-", float_only).problem);
    EXPECT_EQ(unit_unknown, choose_vector_unit(table, fma_machine, "ss", float_only).problem);
}

TEST(unit_choice, a_short_buffer_still_ends_the_line)
{
    // Much shorter than the message, which is cut to 22 characters, a newline and the closing
    // null. The length returned is that of the text written, 23, and not the length the full
    // message would have had.
    char line[24];
    const size_t length = format_unit_problem(line, sizeof line, table, fma_machine, "xyz", float_only);
    EXPECT_EQ(sizeof line - 1, length);
    EXPECT_EQ('\n', line[length - 1]);
}

// CPUID's cache leaves as a table: a sub-leaf's EAX holds type, level and
// sharers less one; EBX ways, partitions and line size less one; ECX the sets
// less one.
constexpr cpuid_cache_leaf cache_leaf(unsigned type, unsigned level, unsigned sharers, unsigned ways, unsigned sets)
{
    // The 63 is a 64-byte line less one, and the partitions field left at zero means one
    // partition. A cache's size is ways x partitions x line size x sets, so 12 ways of 64 sets
    // give 12 x 64 x 64 = 49152 bytes, or 48 KiB.
    return {type | level << 5 | (sharers - 1) << 14, (ways - 1) << 22 | 63u, sets - 1};
}

TEST(cpuid_caches, each_data_level_s_size_and_sharers_from_the_leaves)
{
    const struct {
        const char* what;
        std::vector<cpuid_cache_leaf> leaves;
        // In the first case the instruction cache of level 1 must not replace the data cache, and
        // the leaf of type 0 ends the list, so the level 4 after it is not taken as the last.
        // Without an L3, second and last are the same cache: 16 x 64 x 2048 bytes, 2 MiB, with 4
        // sharers.
        cache_level_facts first, second, last;
    } cases[] = {
        {"an L1 data and instruction cache and an L2 a core of two threads, an L3 for 16",
         {cache_leaf(1, 1, 2, 12, 64), cache_leaf(2, 1, 2, 8, 64), cache_leaf(3, 2, 2, 8, 2048),
          cache_leaf(3, 3, 16, 16, 32768), cache_leaf(0, 0, 1, 1, 1), cache_leaf(3, 4, 1, 1, 1)},
         {1, 48 << 10, 2},
         {2, 1 << 20, 2},
         {3, 32 << 20, 16}},
        {"no L3: the L2 is the last",
         {cache_leaf(1, 1, 1, 8, 64), cache_leaf(3, 2, 4, 16, 2048)},
         {1, 32 << 10, 1},
         {2, 2 << 20, 4},
         {2, 2 << 20, 4}},
        {"no leaves", {}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // With no leaves the count is 0 and data() may be null; all three levels are then expected
        // as zeros.
        const processor_caches caches = size_cpuid_caches(c.leaves.data(), static_cast<int>(c.leaves.size()));
        const std::pair<cache_level_facts, cache_level_facts> levels[] = {
            {c.first, caches.first}, {c.second, caches.second}, {c.last, caches.last}};
        for (const auto& [expected, found] : levels) {
            EXPECT_EQ(expected.level, found.level) << c.what;
            EXPECT_EQ(expected.bytes, found.bytes) << c.what << ", level " << expected.level;
            EXPECT_EQ(expected.sharers, found.sharers) << c.what << ", level " << expected.level;
        }
    }
}

// Where the processor tells its caches, they are the ones the system tells
// (this machine's own CPUID beside its sysfs or processor relations).
TEST(cpuid_caches, the_processor_tells_what_the_system_does)
{
    const processor_caches itself = read_unit_caches();
    const processor_caches system = read_processor_caches(find_processor());
    // Zero bytes at the first level stand for nothing told. If either side has nothing to tell
    // there is nothing to compare, so the test is skipped.
    if (itself.first.bytes == 0 || system.first.bytes == 0)
        GTEST_SKIP() << "the processor or the system tells no caches here";
    EXPECT_EQ(system.first.bytes, itself.first.bytes);
    EXPECT_EQ(system.second.bytes, itself.second.bytes);
    // The last cache is compared by its level and not by its size, and the sharers are not
    // compared at all.
    EXPECT_EQ(system.last.level, itself.last.level);
}

}  // namespace
