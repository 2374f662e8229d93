// The CPU bandwidth limit of the process's cgroup on Linux (a container's or a
// pod's CPU limit), read as the kernel exposes it. All of it works on the
// files' text, handed over by a reader, so that tests can give it any
// system's files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One line of /proc/self/cgroup: "ID:controllers:path".
struct cgroup_membership {
    std::string id;           // "0" with no controllers is cgroup v2
    std::string controllers;  // comma-separated, as written
    std::string path;         // relative to the process's cgroup namespace
};

// One cgroup file system of /proc/self/mountinfo.
struct cgroup_mount {
    std::string root;         // the hierarchy's folder that is mounted there
    std::string mount_point;  // with the kernel's octal escapes undone
    bool version2;
    std::string options;      // super options: a v1 hierarchy's controllers
};

std::vector<cgroup_membership> parse_cgroup_memberships(const std::string& text);
std::vector<cgroup_mount> parse_cgroup_mounts(const std::string& text);

// A limit in whole CPUs, quota / period rounded up; 0 for "no limit", which
// is also what a missing, empty or malformed value gives.
int parse_cpu_max(const std::string& text);                             // v2
int parse_cfs_limit(const std::string& quota, const std::string& period);  // v1

// The text of a file, or nothing when it cannot be read.
using read_text = std::function<std::optional<std::string>(const std::string& path)>;

// The tightest CPU limit from the process's cgroup up to the root of its
// mounted hierarchy (the one that holds the cpu controller), or 0 for none.
int find_cgroup_cpu_limit(const read_text& read);
