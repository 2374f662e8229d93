// Which vector unit the full-unit mode fills: decided once, by a pure
// function over what the processor and the operating system say and the
// table of this build's units, so that tests can give it any machine's
// facts. Each processor family's folder (units/x86, units/arm64,
// units/generic) has its table, beside its stretches, and asks the
// processor for its facts.
#pragma once

#include <cstddef>

#include "stretch/copy_way.h"
#include "stretch/worker_stretch.h"
#include "system/platform.h"

enum processor_family : int { family_x86, family_arm64, family_other };

// The bits that say what a processor and its system have, as each tells
// them: x86's CPUID leaves and XCR0, 64-bit ARM's AT_HWCAP. A machine's
// facts hold those it has; a unit's needs those it must have, every bit of
// each mask set in the facts (the XCR0 bits only where the system says it
// manages the extended state, OSXSAVE), each 0 where a row does not name it.
struct feature_bits {
    unsigned cpuid1_ecx = 0;      // x86: CPUID leaf 1, ECX (AVX, FMA, OSXSAVE)
    unsigned cpuid1_edx = 0;      // x86: CPUID leaf 1, EDX (SSE)
    unsigned cpuid7_ebx = 0;      // x86: CPUID leaf 7, sub-leaf 0, EBX (AVX-512F, BMI2, SHA)
    unsigned cpuid7_1_eax = 0;    // x86: CPUID leaf 7, sub-leaf 1, EAX (AVX-512 BF16)
    unsigned extended1_ecx = 0;   // x86: CPUID leaf 0x80000001, ECX (LZCNT)
    unsigned cpuid7_ecx = 0;      // x86: CPUID leaf 7, sub-leaf 0, ECX (VAES, VPCLMULQDQ)
    unsigned long long xcr0 = 0;  // x86: the register state the system saves; 0 without OSXSAVE
    unsigned long hwcap = 0;      // 64-bit ARM: the kernel's hardware capabilities (AT_HWCAP)
};

struct vector_facts {
    processor_family family;  // what this build's workers are written for
    feature_bits bits;        // what the processor and the system say
};

// A kind of arithmetic on a unit: its stretch (null where the unit has
// none), and what the processor must have beyond the unit itself.
struct unit_kind {
    const worker_stretch* stretch = nullptr;  // title, chains, lanes, chain shape and kind
    const char* instructions = nullptr;       // as its makers call them, or null for nothing more
    feature_bits needs = {};
};

// A way the unit copies data (--kinds copy), and what the processor must
// have beyond the unit for it.
struct unit_way {
    const copy_way* way = nullptr;  // null past the unit's last way
    feature_bits needs = {};
};

// A unit's stretch of each kind, by the kind's name: float_lanes,
// double_lanes, int32_lanes, int64_lanes.
#define UNIT_LANES_MEMBER(name, ...) unit_kind name##_lanes;
struct unit_lanes {
    VALUE_KINDS(UNIT_LANES_MEMBER)
};
#undef UNIT_LANES_MEMBER

// One row of a family's table: everything about one unit, each by name.
struct vector_unit {
    const char* name = nullptr;          // as --full=NAME takes it: "sse", "avx512"
    const char* instructions = nullptr;  // what the processor must have, as its makers call it
    const char* registers = nullptr;     // and whose registers the system must save
    feature_bits needs = {};             // the bits that say so
    unit_lanes lanes = {};               // its full-unit stretch of each kind
    unit_way ways[most_copy_ways] = {};  // its ways of copying, in the order the workers take them
};

// The unit's stretch of `kind`, with what it needs.
const unit_kind& find_unit_kind(const vector_unit& unit, value_kind kind);

// A family's units, the widest first: what --full alone takes is the first
// that the machine can run.
struct unit_table {
    processor_family family;
    const vector_unit* units;
    int count;
};

// This build's table and this machine's facts, read once
// (units/<family>/units_<family>.cpp).
unit_table find_unit_table();
vector_facts read_vector_facts();

// CPUID leaf 1 ECX's OSXSAVE: the system manages the extended state.
constexpr unsigned ecx_osxsave = 1u << 27;

// Whether this processor and its system have all that `needs` names.
bool meets_needs(const vector_facts& facts, const feature_bits& needs);

// The units of `table` that this processor and operating system can run:
// bit i for units[i].
unsigned find_usable_units(const unit_table& table, const vector_facts& facts);

// The kinds that `unit` runs on this machine, bit k for kind k; none where
// it cannot run at all.
unsigned find_usable_kinds(const vector_unit& unit, const vector_facts& facts);

// The ways of copying that `unit` runs on this machine, bit i for ways[i];
// none where it cannot run at all.
unsigned find_usable_ways(const vector_unit& unit, const vector_facts& facts);

enum unit_problem : int {
    unit_ok,
    unit_unnamed,       // --full= with nothing after it
    unit_unknown,       // a name this build does not know
    unit_no_processor,  // the processor lacks the instructions
    unit_no_system,     // the operating system does not save the unit's registers
    unit_no_kind,       // the unit cannot run a kind asked for, here or in this build
};

struct unit_choice {
    const vector_unit* unit;  // the unit asked for, or null for a name unknown here
    unit_problem problem;
    value_kind kind;  // under unit_no_kind, the first kind it cannot run
};

// The unit to fill with the kinds of `kinds` (bit k for kind k; at least
// one): `requested` by name (in either case), or when it is null the widest
// usable one that runs every kind asked for.
unit_choice choose_vector_unit(const unit_table& table, const vector_facts& facts, const char* requested,
                               unsigned kinds);

// The line, newline included, that tells the user why `requested` with
// `kinds` (as choose_vector_unit takes them) cannot run, and what can: the
// units, or under unit_no_kind the kinds each usable unit runs; cut short to
// fit `size` (at least 1). Returns its length.
size_t format_unit_problem(char* line, size_t size, const unit_table& table, const vector_facts& facts,
                           const char* requested, unsigned kinds);
