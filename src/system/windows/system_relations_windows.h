// The system's relations of its processors, as the thin Windows files read
// them for the pure functions of processor_facts_windows.
#pragma once

#include "system/windows/processor_facts_windows.h"

// The relations of cores, packages and data or unified caches, in memory
// the caller frees; null where the system tells none. `made` is how many.
windows_relation* read_windows_relations(int* made);
