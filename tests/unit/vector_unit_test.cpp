// The choice of vector unit for --full, over this build's table of units and
// a table of machines' facts: each build tests the machines of its own
// processor family, so that the x86, ARM and portable presets together cover
// every family's table.
#include "units/vector_unit.h"

#include "worker/worker_stretch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// CPUID and XCR0 bits as the processor's manuals number them; AT_HWCAP's.
constexpr unsigned sse = 1u << 25;                                      // leaf 1, EDX
constexpr unsigned fma = 1u << 12, osxsave = 1u << 27, avx = 1u << 28;  // leaf 1, ECX
constexpr unsigned avx512f = 1u << 16;                                  // leaf 7, EBX
constexpr unsigned long long xmm_ymm = 0x7, with_zmm = 0xe7;
constexpr unsigned long fp_asimd = 0x3;

struct machine {
    const char* name;
    vector_facts facts;
    const char* widest;  // what --full alone fills, or the unit it reports missing
    const char* usable;  // the units the line lists
};

void PrintTo(const machine& m, std::ostream* os)
{
    *os << m.name;
}

const machine machines[] = {
    {"sse_only", {family_x86, 0, sse, 0, 0, 0}, "sse", "sse"},
    {"avx_without_osxsave", {family_x86, avx, sse, 0, 0, 0}, "sse", "sse"},
    {"avx_without_ymm_state", {family_x86, avx | osxsave, sse, 0, 0x3, 0}, "sse", "sse"},
    {"avx", {family_x86, avx | osxsave, sse, 0, xmm_ymm, 0}, "avx", "sse, avx"},
    {"avx_with_fma", {family_x86, avx | fma | osxsave, sse, 0, xmm_ymm, 0}, "fma", "sse, avx, fma"},
    {"fma_without_avx", {family_x86, fma | osxsave, sse, 0, xmm_ymm, 0}, "sse", "sse"},
    {"avx512_without_zmm_state", {family_x86, avx | fma | osxsave, sse, avx512f, xmm_ymm, 0}, "fma", "sse, avx, fma"},
    {"avx512", {family_x86, avx | fma | osxsave, sse, avx512f, with_zmm, 0}, "avx512", "sse, avx, fma, avx512"},
    {"no_sse", {family_x86, 0, 0, 0, 0, 0}, "sse", "none"},
    {"arm_with_neon", {family_arm64, 0, 0, 0, 0, fp_asimd}, "neon", "neon"},
    {"arm_without_asimd", {family_arm64, 0, 0, 0, 0, 0x1}, "neon", "none"},
    {"portable", {family_other, 0, 0, 0, 0, 0}, "generic", "generic"},
};

class unit_choice_on : public testing::TestWithParam<machine> {};

const unit_table table = find_unit_table();

std::string problem_line(const vector_facts& facts, const char* requested)
{
    char line[256];
    format_unit_problem(line, sizeof line, table, facts, requested);
    return line;
}

TEST_P(unit_choice_on, widest_and_what_each_name_gets)
{
    const machine& m = GetParam();
    if (m.facts.family != table.family)
        GTEST_SKIP() << "a machine of another processor family than this build's";
    const unit_choice widest = choose_vector_unit(table, m.facts, nullptr);
    ASSERT_NE(nullptr, widest.unit);
    EXPECT_STREQ(m.widest, widest.unit->name);
    const std::string usable = m.usable;
    EXPECT_EQ(usable != "none", widest.problem == unit_ok);
    // Every unit of the table, by name: runs exactly when the machine can run
    // it, else the line says why and lists what can.
    for (int unit = 0; unit < table.count; ++unit) {
        const char* name = table.units[unit].name;
        const unit_choice choice = choose_vector_unit(table, m.facts, name);
        const bool runs = (", " + usable + ",").find(", " + std::string(name) + ",") != std::string::npos;
        EXPECT_EQ(&table.units[unit], choice.unit) << name;
        EXPECT_EQ(runs, choice.problem == unit_ok) << name;
        if (!runs) {
            const std::string line = problem_line(m.facts, name);
            EXPECT_EQ(0u, line.rfind(std::string("vecload: ") + name + " ", 0)) << line;
            EXPECT_NE(std::string::npos, line.find("; this machine can run: " + usable + "\n")) << line;
        }
    }
}

// Every unit's stretch is there and fits what it says of itself.
TEST(unit_table, every_unit_has_its_stretch)
{
    ASSERT_GT(table.count, 0);
    for (int unit = 0; unit < table.count; ++unit) {
        const vector_unit& row = table.units[unit];
        ASSERT_NE(nullptr, row.stretch) << row.name;
        EXPECT_NE(nullptr, row.stretch->run) << row.name;
        EXPECT_GE(row.stretch->chains, 1) << row.name;
        for (int other = 0; other < unit; ++other) {
            EXPECT_STRNE(row.name, table.units[other].name);
            // Widest first.
            EXPECT_GE(table.units[other].stretch->lanes, row.stretch->lanes) << row.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(machines, unit_choice_on, testing::ValuesIn(machines),
                         [](const testing::TestParamInfo<machine>& info) { return std::string(info.param.name); });

const vector_facts fma_machine = {family_x86, avx | fma | osxsave, sse, avx512f, xmm_ymm, 0};

TEST(unit_choice, why_a_unit_cannot_run)
{
    if (table.family != family_x86)
        GTEST_SKIP() << "the lines are those of the x86 units";
    const struct {
        const char* requested;
        unit_problem problem;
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
        EXPECT_EQ(c.problem, choose_vector_unit(table, fma_machine, c.requested).problem) << c.requested;
        EXPECT_EQ(c.line, problem_line(fma_machine, c.requested));
    }
    const vector_facts avx512_less = {family_x86, avx | fma | osxsave, sse, 0, xmm_ymm, 0};
    EXPECT_EQ("vecload: avx512 needs AVX-512F, which this processor lacks; this machine can run: sse, avx, fma\n",
              problem_line(avx512_less, "avx512"));
}

TEST(unit_choice, names_in_either_case)
{
    if (table.family != family_x86)
        GTEST_SKIP() << "the names are those of the x86 units";
    EXPECT_STREQ("fma", choose_vector_unit(table, fma_machine, "FMA").unit->name);
    EXPECT_EQ(unit_ok, choose_vector_unit(table, fma_machine, "Avx").problem);
    EXPECT_EQ(unit_unknown, choose_vector_unit(table, fma_machine, "avx-").problem);
    EXPECT_EQ(unit_unknown, choose_vector_unit(table, fma_machine, "ss").problem);
}

TEST(unit_choice, a_short_buffer_still_ends_the_line)
{
    char line[24];
    const size_t length = format_unit_problem(line, sizeof line, table, fma_machine, "xyz");
    EXPECT_EQ(sizeof line - 1, length);
    EXPECT_EQ('\n', line[length - 1]);
}

}  // namespace
