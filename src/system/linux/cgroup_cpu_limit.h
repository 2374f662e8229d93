// The CPU bandwidth limit of the process's cgroup on Linux (a container's or a
// pod's CPU limit), read as the kernel exposes it. All of it works on the
// files' text, handed over by a reader, so that tests can give it any
// system's files. It uses the C library alone, so that vecload needs no C++
// runtime library to load.
#pragma once

#include <cstddef>

#include "common/read_text.h"

enum { cgroup_text_max = 4096 };

// One line of /proc/self/cgroup: "ID:controllers:path".
struct cgroup_membership {
    char id[32];                 // "0" with no controllers is cgroup v2
    char controllers[256];       // comma-separated, as written
    char path[cgroup_text_max];  // relative to the process's cgroup namespace
};

// One cgroup file system of /proc/self/mountinfo.
struct cgroup_mount {
    char root[cgroup_text_max];         // the hierarchy's folder mounted there
    char mount_point[cgroup_text_max];  // with the kernel's octal escapes undone
    bool version2;
    char options[1024];  // super options: a v1 hierarchy's controllers
};

// One line, without its newline. False for a line that is not a membership,
// or not a cgroup mount, or whose fields do not fit.
bool parse_cgroup_membership(const char* line, cgroup_membership* membership);
bool parse_cgroup_mount(const char* line, cgroup_mount* mount);

// A limit in CPUs, quota / period exactly; 0 for "no limit", which is also
// what a missing (null), empty or malformed value gives.
double parse_cpu_max_exactly(const char* text);                         // v2
double parse_cfs_limit_exactly(const char* quota, const char* period);  // v1

// The same in whole CPUs, rounded up.
int parse_cpu_max(const char* text);
int parse_cfs_limit(const char* quota, const char* period);
int round_up_cpus(double cpus);

// The tightest CPU limit from the process's cgroup up to the root of its
// mounted hierarchy (the one that holds the cpu controller), or 0 for none:
// exactly, and in whole CPUs rounded up.
double find_cgroup_cpu_quota(read_text read, void* context);
int find_cgroup_cpu_limit(read_text read, void* context);
