// Where each processor sits on Linux, from the CPU topology in sysfs, and
// the processor's model from /proc/cpuinfo. All of it works on the files'
// text, handed over by a reader, so that tests can give it any machine's.
#pragma once

#include "common/read_text.h"
#include "system/platform.h"

// Whether processor `number` is in a kernel CPU list ("0-3,8,10-11"), and
// how many of the list come before it.
bool find_in_cpu_list(const char* list, int number, int* position);

// What sysfs under `root` (/sys/devices/system/cpu) tells of whether
// processor `number` is online: whether `online`, the text of its list of
// the processors online (null where it could not be read), holds it; and
// where that tells nothing, its own cpuN/online ("1" or "0"; there is none
// for a processor that cannot be taken offline, as processor 0 often cannot).
presence_facts find_presence_linux(read_text read, void* context, const char* root, const char* online, int number);

// The package, core and hardware thread of processor `number` from the
// topology files under `root` (/sys/devices/system/cpu), and its last-level
// cache from its cache folders; -1 for each that a file does not give.
processor_place read_topology_place(read_text read, void* context, const char* root, int number);

// The data and unified caches of processor `number` from its cache folders
// under `root`: sizes as the kernel writes them ("48K"), the sharers from
// shared_cpu_list.
processor_caches read_topology_caches(read_text read, void* context, const char* root, int number);

// The model and microcode that /proc/cpuinfo gives for its first processor:
// "model name" and "microcode" on x86, the implementer and part on ARM.
processor_model parse_cpuinfo_model(const char* text);
