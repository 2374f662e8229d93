// The system's relations of its processors, as the thin Windows files read
// them for the pure functions of processor_facts_windows.
#pragma once

#include "system/windows/processor_facts_windows.h"

// The relations of cores, packages and data or unified caches, in memory
// the caller frees; null where the system tells none. `made` is how many.
windows_relation* read_windows_relations(int* made);

// Each processor group's active processors, as masks into `masks` (at most
// `size`), in the groups' order; returns how many groups, 0 where the
// system tells none.
int read_windows_active_masks(unsigned long long* masks, int size);
