// The data caches as the processor itself tells them (CPUID's cache leaves
// on x86), for the copy check's buffers where the system tells none.
#pragma once

#include "system/platform.h"

// One sub-leaf of CPUID's deterministic cache parameters (leaf 4, or AMD's
// 0x8000001D): type and level, the processors that share it, its ways,
// partitions, line size and sets.
struct cpuid_cache_leaf {
    unsigned eax, ebx, ecx;
};

// The data caches the sub-leaves describe, as the system's would be told:
// each level's bytes and its sharers (CPUID's upper bound of them); the
// list ends at the first sub-leaf of no type.
processor_caches size_cpuid_caches(const cpuid_cache_leaf* leaves, int count);

// The data caches as the processor itself tells them, where the system does
// not (CPUID on x86); none where it cannot (units/<family>/unit_caches_<family>.cpp).
processor_caches read_unit_caches();
