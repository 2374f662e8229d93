/*
 * Decides which rows of a unit table this processor and its system can run, picks one for the
 * user's request and words the answer. A row passes when all its instruction bits are present and,
 * if it asks for saved register state, the system manages that state; value kinds and copy ways
 * then add needs of their own. Usable sets travel as bit masks in which bit i stands for entry i.
 * The automatic choice relies on the table being ordered widest first, and the message is built by
 * making the same choice again from the same arguments.
 */
#include "units/vector_unit.h"

#include <cctype>

#include "common/line_buffer.h"

namespace {

// The units a mask of usable ones can tell apart.
int count_units(const unit_table& table)
{
    // Row 32 and beyond would have no bit in a 32-bit mask, and shifting 1u that far is undefined,
    // so every walk that builds or reads a mask stops here.
    return table.count < 32 ? table.count : 32;
}

bool has_bits(unsigned long long facts, unsigned long long needed)
{
    // All needed bits must be there, not just one: facts 0b010 against needs 0b110 leave 0b010,
    // which fails. A need of zero holds for any facts.
    return (facts & needed) == needed;
}

// XCR0 is left out here, so that a caller can tell a processor without the instructions from a
// system that does not save their registers.
bool has_instructions(const feature_bits& has, const feature_bits& needs)
{
    return has_bits(has.cpuid1_ecx, needs.cpuid1_ecx) && has_bits(has.cpuid1_edx, needs.cpuid1_edx) &&
           has_bits(has.cpuid7_ebx, needs.cpuid7_ebx) && has_bits(has.cpuid7_1_eax, needs.cpuid7_1_eax) &&
           has_bits(has.extended1_ecx, needs.extended1_ecx) && has_bits(has.cpuid7_ecx, needs.cpuid7_ecx) &&
           has_bits(has.hwcap, needs.hwcap);
}

// XCR0 may only be read, and only means anything, where the system says it
// manages the extended state (OSXSAVE).
bool system_saves_registers(const feature_bits& has, const feature_bits& needs)
{
    return needs.xcr0 == 0 || (has_bits(has.cpuid1_ecx, ecx_osxsave) && has_bits(has.xcr0, needs.xcr0));
}

}  // namespace

bool meets_needs(const vector_facts& facts, const feature_bits& needs)
{
    return has_instructions(facts.bits, needs) && system_saves_registers(facts.bits, needs);
}

namespace {

// Names are taken in either case: AVX512 is avx512.
bool same_name(const char* given, const char* name)
{
    // Only the given name is lowered, so the table's names must be lower case. The loop stops at
    // the shorter name's end, and the last comparison then refuses a mere prefix: "avx" against
    // "avx2" compares the terminator with '2'.
    for (; *given && *name; ++given, ++name)
        if (std::tolower(static_cast<unsigned char>(*given)) != *name)
            return false;
    return *given == *name;
}

const char* name_family(processor_family family)
{
    return family == family_x86 ? "x86" : family == family_arm64 ? "64-bit ARM" : "a portable vector type";
}

// The usable units, narrowest first, as the user's list reads best.
void append_units(line_buffer& line, const unit_table& table, unsigned usable)
{
    const char* names[32];
    int count = 0;
    for (int unit = 0; unit < count_units(table); ++unit)
        if ((usable & (1u << unit)) != 0)
            names[count++] = table.units[unit].name;
    // The names were gathered in table order, widest first, so they are read backwards.
    for (int name = count - 1; name >= 0; --name) {
        append(line, names[name]);
        if (name > 0)
            append(line, ", ");
    }
    if (count == 0)
        append(line, "none");
}

// A kind's own needs: the unit's are asked for already.
bool can_run_kind(const vector_facts& facts, const unit_kind& kind)
{
    return kind.stretch != nullptr && meets_needs(facts, kind.needs);
}

// The first kind of `kinds` that `unit` does not run here, or kind_count.
value_kind find_missing_kind(const vector_unit& unit, const vector_facts& facts, unsigned kinds)
{
    const unsigned usable = find_usable_kinds(unit, facts);
    // With kinds 0b0110 wanted and 0b0011 usable, only bit 2 is left, so kind 2 is returned.
    for (int kind = 0; kind < kind_count; ++kind)
        if ((kinds & ~usable & (1u << kind)) != 0)
            return static_cast<value_kind>(kind);
    return kind_count;
}

// What each usable unit runs, narrowest first: "float, double and int64 on
// avx; float, double, int32 and int64 on sse".
void append_units_with_kinds(line_buffer& line, const unit_table& table, const vector_facts& facts)
{
    const unsigned usable = find_usable_units(table, facts);
    const char* separator = "";
    for (int unit = count_units(table) - 1; unit >= 0; --unit) {
        if ((usable & (1u << unit)) == 0)
            continue;
        append(line, separator);
        append_kind_names(line, find_usable_kinds(table.units[unit], facts));
        append(line, " on ");
        append(line, table.units[unit].name);
        separator = "; ";
    }
    // The separator is still empty only if no unit was written.
    if (*separator == '\0')
        append(line, "none");
}

}  // namespace

const unit_kind& find_unit_kind(const vector_unit& unit, value_kind kind)
{
    // VALUE_KINDS expands to the cases, so the switch follows that list. A kind_count falls
    // through to the float lanes, which keeps the returned reference bound to a real row.
    switch (kind) {
#define UNIT_LANES_CASE(name, ...) \
    case kind_##name:              \
        return unit.lanes.name##_lanes;
        VALUE_KINDS(UNIT_LANES_CASE)
#undef UNIT_LANES_CASE
    case kind_count:
        break;
    }
    return unit.lanes.float_lanes;
}

unsigned find_usable_kinds(const vector_unit& unit, const vector_facts& facts)
{
    // The unit's own needs come first because can_run_kind asks only for what a kind adds to them.
    if (!meets_needs(facts, unit.needs))
        return 0;
    unsigned kinds = 0;
    for (int kind = 0; kind < kind_count; ++kind)
        if (can_run_kind(facts, find_unit_kind(unit, static_cast<value_kind>(kind))))
            kinds |= 1u << kind;
    return kinds;
}

unsigned find_usable_ways(const vector_unit& unit, const vector_facts& facts)
{
    if (!meets_needs(facts, unit.needs))
        return 0;
    unsigned ways = 0;
    // The list of ways ends at its first empty entry or at the array's end; the bound is tested
    // first so that a full array is not read past.
    for (int way = 0; way < most_copy_ways && unit.ways[way].way; ++way)
        if (meets_needs(facts, unit.ways[way].needs))
            ways |= 1u << way;
    return ways;
}

unsigned find_usable_units(const unit_table& table, const vector_facts& facts)
{
    unsigned units = 0;
    // A table of another family gives an empty mask, whatever its rows need.
    for (int unit = 0; unit < count_units(table); ++unit)
        if (facts.family == table.family && meets_needs(facts, table.units[unit].needs))
            units |= 1u << unit;
    return units;
}

unit_choice choose_vector_unit(const unit_table& table, const vector_facts& facts, const char* requested,
                               unsigned kinds)
{
    // With no name given, the first usable row that runs every wanted kind wins. The first usable
    // row is remembered as well, so that if none runs them all the answer can still point at a
    // unit and a kind it lacks.
    if (requested == nullptr) {
        const unsigned usable = find_usable_units(table, facts);
        const vector_unit* widest = nullptr;
        for (int unit = 0; unit < count_units(table); ++unit) {
            if ((usable & (1u << unit)) == 0)
                continue;
            widest = widest ? widest : &table.units[unit];
            if (find_missing_kind(table.units[unit], facts, kinds) == kind_count)
                return {&table.units[unit], unit_ok, default_kind};
        }
        if (widest)
            return {widest, unit_no_kind, find_missing_kind(*widest, facts, kinds)};
        // The narrowest unit of the family is missing (an x86 processor
        // without SSE, which cannot run vecload at all).
        return {table.count > 0 ? &table.units[table.count - 1] : nullptr, unit_no_processor, default_kind};
    }
    if (*requested == '\0')
        return {nullptr, unit_unnamed, default_kind};
    // No mask is used here, so a named row is found even past the thirty-second.
    for (int unit = 0; unit < table.count; ++unit) {
        const vector_unit& row = table.units[unit];
        if (!same_name(requested, row.name))
            continue;
        // The processor is asked before the system: where both fall short, the missing
        // instructions are the problem told.
        if (!has_instructions(facts.bits, row.needs))
            return {&row, unit_no_processor, default_kind};
        if (!system_saves_registers(facts.bits, row.needs))
            return {&row, unit_no_system, default_kind};
        const value_kind missing = find_missing_kind(row, facts, kinds);
        return {&row, missing == kind_count ? unit_ok : unit_no_kind, missing == kind_count ? default_kind : missing};
    }
    return {nullptr, unit_unknown, default_kind};
}

size_t format_unit_problem(char* text, size_t size, const unit_table& table, const vector_facts& facts,
                           const char* requested, unsigned kinds)
{
    line_buffer line = start_line(text, size);
    const unit_choice choice = choose_vector_unit(table, facts, requested, kinds);
    append(line, "vecload: ");
    // Both returns that give unit_no_kind carry a unit, so it is dereferenced here without the
    // null test made further down.
    if (choice.problem == unit_no_kind) {
        const unit_kind& kind = find_unit_kind(*choice.unit, choice.kind);
        if (requested) {
            append(line, choice.unit->name);
            append(line, " cannot run ");
            append(line, kind_table[choice.kind].name);
            append(line, kind.stretch == nullptr ? " in this build" : " here: it needs ");
            // A kind that lists no instructions of its own is explained by its unit's.
            if (kind.stretch != nullptr)
                append(line, kind.instructions ? kind.instructions : choice.unit->instructions);
        } else {
            append(line, "no vector unit here runs all of ");
            append_kind_names(line, kinds);
        }
        append(line, "; this machine runs ");
        append_units_with_kinds(line, table, facts);
        return end_line(line);
    }
    // An empty table with no name requested also arrives here, with a null unit and a null
    // request, hence the empty string quoted in its place.
    if (choice.unit == nullptr) {
        if (choice.problem == unit_unnamed) {
            append(line, "--full= names no vector unit");
        } else {
            append(line, "there is no vector unit ");
            append_quoted(line, requested ? requested : "");
            append(line, " in this build, which is for ");
            append(line, name_family(table.family));
        }
    } else {
        append(line, choice.unit->name);
        if (choice.problem == unit_no_processor) {
            append(line, " needs ");
            append(line, choice.unit->instructions);
            append(line, ", which this processor lacks");
        } else if (choice.problem == unit_no_system) {
            append(line, " needs the operating system to save the ");
            append(line, choice.unit->registers);
            append(line, " registers, which it does not");
        } else {
            append(line, " can run");
        }
    }
    append(line, "; this machine can run: ");
    append_units(line, table, find_usable_units(table, facts));
    return end_line(line);
}
