// Which vector unit the full-unit mode fills: decided once, by a pure
// function over what the processor and the operating system say, so that
// tests can give it any machine's facts. Each processor family's file
// (vector_facts_x86.cpp, ...) asks the processor for them.
#pragma once

#include <cstddef>

enum vector_unit : int { unit_sse, unit_avx, unit_fma, unit_avx512, unit_neon, unit_generic, unit_count };

// The name users know a unit by, as --full=NAME takes it: "sse", "avx", ...
const char* name_vector_unit(vector_unit unit);

enum processor_family : int { family_x86, family_arm64, family_other };

struct vector_facts {
    processor_family family;  // what this build's workers are written for
    unsigned cpuid1_ecx;      // x86: CPUID leaf 1, ECX (AVX, FMA, OSXSAVE)
    unsigned cpuid1_edx;      // x86: CPUID leaf 1, EDX (SSE)
    unsigned cpuid7_ebx;      // x86: CPUID leaf 7, sub-leaf 0, EBX (AVX-512F)
    unsigned long long xcr0;  // x86: the register state the system saves; 0 without OSXSAVE
    unsigned long hwcap;      // 64-bit ARM: the kernel's hardware capabilities (AT_HWCAP)
};

// This machine's facts, read once (vector_facts_<family>.cpp).
vector_facts read_vector_facts();

// The units this build has workers for, and those of them that this
// processor and operating system can run: bit u for unit u.
unsigned find_built_units(processor_family family);
unsigned find_usable_units(const vector_facts& facts);

enum unit_problem : int {
    unit_ok,
    unit_unnamed,       // --full= with nothing after it
    unit_unknown,       // a name no build knows
    unit_not_built,     // a unit of another processor family
    unit_no_processor,  // the processor lacks the instructions
    unit_no_system,     // the operating system does not save the unit's registers
};

struct unit_choice {
    vector_unit unit;  // meaningful when problem is unit_ok
    unit_problem problem;
};

// The unit to fill: `requested` by name, or the widest usable one when it is
// null.
unit_choice choose_vector_unit(const vector_facts& facts, const char* requested);

// The line, newline included, that tells the user why `requested` (as
// choose_vector_unit takes it) cannot run, and which units can; cut short to
// fit `size` (at least 1). Returns its length.
size_t format_unit_problem(char* line, size_t size, const vector_facts& facts, const char* requested);
