/*
 * Matches what the processor and system report against a table of vector units, to pick a unit or
 * explain why one cannot be had. The table gives names, families and wording, while two predicates
 * test instructions and saved registers. Both the automatic and the named choice rest on these
 * predicates, and the message builder runs the same choice again to find its reason. Nothing here
 * queries the hardware or keeps changing state, so equal facts and requests give equal answers.
 */
#include "vector_unit.h"

#include <cctype>

#include "line_buffer.h"

namespace {

struct unit_needs {
    const char* name;
    processor_family family;
    const char* instructions;  // what the processor must have, as its makers call it
    const char* registers;     // and whose registers the system must save
};

// Indexed by the vector_unit value, so the rows must stay in the order of that enum. Names must be
// lower case, because same_name folds only the user's text.
const unit_needs needs[unit_count] = {
    {"sse", family_x86, "SSE", "SSE"},
    {"avx", family_x86, "AVX", "AVX"},
    {"fma", family_x86, "AVX and FMA3", "AVX"},
    {"avx512", family_x86, "AVX-512F", "AVX-512"},
    {"neon", family_arm64, "NEON (ASIMD)", "NEON"},
    {"generic", family_other, "nothing", "no"},
};

// The widest first: what --full alone takes.
const vector_unit widest_first[] = {unit_avx512, unit_fma, unit_avx, unit_sse, unit_neon, unit_generic};

constexpr unsigned bit(int number)
{
    return 1u << number;
}

// CPUID and XCR0 bits, as the processor's manuals number them.
constexpr unsigned edx_sse = bit(25);
constexpr unsigned ecx_fma = bit(12), ecx_osxsave = bit(27), ecx_avx = bit(28);
constexpr unsigned ebx_avx512f = bit(16);
constexpr unsigned long long xcr0_avx = 0x6;      // XMM and YMM state
constexpr unsigned long long xcr0_avx512 = 0xe6;  // and the opmask, ZMM_Hi256 and Hi16_ZMM state
// AT_HWCAP bits of 64-bit ARM Linux.
constexpr unsigned long hwcap_fp = 1ul << 0, hwcap_asimd = 1ul << 1;

// Tests the processor alone. A unit with several requirements is compared with its whole mask,
// since a plain non-zero test would accept AVX without FMA.
bool has_instructions(const vector_facts& facts, vector_unit unit)
{
    switch (unit) {
    case unit_sse:
        return (facts.cpuid1_edx & edx_sse) != 0;
    case unit_avx:
        return (facts.cpuid1_ecx & ecx_avx) != 0;
    case unit_fma:
        return (facts.cpuid1_ecx & (ecx_avx | ecx_fma)) == (ecx_avx | ecx_fma);
    case unit_avx512:
        return (facts.cpuid7_ebx & ebx_avx512f) != 0;
    case unit_neon:
        return (facts.hwcap & (hwcap_fp | hwcap_asimd)) == (hwcap_fp | hwcap_asimd);
    default:
        return true;
    }
}

// XCR0 may only be read, and only means anything, where the system says it
// manages the extended state (OSXSAVE).
bool system_saves_registers(const vector_facts& facts, vector_unit unit)
{
    // Without OSXSAVE the XCR0 value is ignored. With it, every bit of the mask must be set: 0x7
    // gives 0x6 under the AVX mask and passes, but also 0x6 under 0xe6, so AVX-512 fails.
    const bool managed = (facts.cpuid1_ecx & ecx_osxsave) != 0;
    switch (unit) {
    case unit_avx:
    case unit_fma:
        return managed && (facts.xcr0 & xcr0_avx) == xcr0_avx;
    case unit_avx512:
        return managed && (facts.xcr0 & xcr0_avx512) == xcr0_avx512;
    default:
        return true;
    }
}

void append_units(line_buffer& line, unsigned units)
{
    // Doubles as a flag: it stays empty until a name is written, which is how the end of the
    // function knows to say "none".
    const char* separator = "";
    for (int unit = 0; unit < unit_count; ++unit) {
        if ((units & bit(unit)) == 0)
            continue;
        append(line, separator);
        append(line, needs[unit].name);
        separator = ", ";
    }
    if (*separator == '\0')
        append(line, "none");
}

// Names are taken in either case: AVX512 is avx512.
bool same_name(const char* given, const char* name)
{
    for (; *given && *name; ++given, ++name)
        if (std::tolower(static_cast<unsigned char>(*given)) != *name)
            return false;
    // True only if both strings ended together. Given "avx" against "avx512", the loop stops at
    // the terminator and '5', so a prefix does not match.
    return *given == *name;
}

const char* name_family(processor_family family)
{
    return family == family_x86 ? "x86" : family == family_arm64 ? "64-bit ARM" : "a portable vector type";
}

}  // namespace

const char* name_vector_unit(vector_unit unit)
{
    return unit >= 0 && unit < unit_count ? needs[unit].name : "?";
}

unsigned find_built_units(processor_family family)
{
    unsigned units = 0;
    for (int unit = 0; unit < unit_count; ++unit)
        if (needs[unit].family == family)
            units |= bit(unit);
    return units;
}

// A unit must pass all three tests. An x86 machine with SSE, AVX and FMA and saved YMM state, but
// no AVX-512F, gives bits 0, 1 and 2, which is 7.
unsigned find_usable_units(const vector_facts& facts)
{
    unsigned units = 0;
    for (int unit = 0; unit < unit_count; ++unit) {
        const auto u = static_cast<vector_unit>(unit);
        if (needs[unit].family == facts.family && has_instructions(facts, u) && system_saves_registers(facts, u))
            units |= bit(unit);
    }
    return units;
}

unit_choice choose_vector_unit(const vector_facts& facts, const char* requested)
{
    if (requested == nullptr) {
        const unsigned usable = find_usable_units(facts);
        for (const vector_unit unit : widest_first)
            if ((usable & bit(unit)) != 0)
                return {unit, unit_ok};
        // The narrowest unit of the family is missing (an x86 processor
        // without SSE, which cannot run vecload at all).
        for (int unit = 0; unit < unit_count; ++unit)
            if (needs[unit].family == facts.family)
                return {static_cast<vector_unit>(unit), unit_no_processor};
        // Reached only when no row of the table has the family given in the facts.
        return {unit_generic, unit_not_built};
    }
    // The unit here only fills the field, but it must be a valid index because format_unit_problem
    // looks up its row before reading the problem.
    if (*requested == '\0')
        return {unit_sse, unit_unnamed};
    for (int unit = 0; unit < unit_count; ++unit) {
        if (!same_name(requested, needs[unit].name))
            continue;
        const auto u = static_cast<vector_unit>(unit);
        // The family comes first: on x86 facts with hwcap 0, "neon" would otherwise be reported as
        // a processor shortfall. Instructions come before registers, so a unit lacking both is
        // blamed on the processor.
        if (needs[unit].family != facts.family)
            return {u, unit_not_built};
        if (!has_instructions(facts, u))
            return {u, unit_no_processor};
        if (!system_saves_registers(facts, u))
            return {u, unit_no_system};
        return {u, unit_ok};
    }
    return {unit_sse, unit_unknown};
}

size_t format_unit_problem(char* text, size_t size, const vector_facts& facts, const char* requested)
{
    line_buffer line = start_line(text, size);
    const unit_choice choice = choose_vector_unit(facts, requested);
    const unit_needs& unit = needs[choice.unit];
    append(line, "vecload: ");
    switch (choice.problem) {
    case unit_unnamed:
        append(line, "--full= names no vector unit");
        break;
    case unit_unknown:
        append(line, "there is no vector unit ");
        // A null request takes the automatic path and never ends as unit_unknown, so the empty
        // string is only a guard.
        append_quoted(line, requested ? requested : "");
        break;
    case unit_not_built:
        append(line, unit.name);
        append(line, " is not a unit of this build, which is for ");
        append(line, name_family(facts.family));
        break;
    case unit_no_processor:
        append(line, unit.name);
        append(line, " needs ");
        append(line, unit.instructions);
        append(line, ", which this processor lacks");
        break;
    case unit_no_system:
        append(line, unit.name);
        append(line, " needs the operating system to save the ");
        append(line, unit.registers);
        append(line, " registers, which it does not");
        break;
    default:
        append(line, unit.name);
        append(line, " can run");
        break;
    }
    append(line, "; this machine can run: ");
    append_units(line, find_usable_units(facts));
    return end_line(line);
}
