#include "system/linux/cgroup_cpu_limit.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/blank.h"

// Copies [begin, end) into a buffer of `capacity`; false when it does not fit.
static bool copy_text(char* to, size_t capacity, const char* begin, const char* end)
{
    const size_t length = static_cast<size_t>(end - begin);
    if (length >= capacity)
        return false;
    std::memcpy(to, begin, length);
    to[length] = '\0';
    return true;
}

// Whether a comma-separated list holds `item` as a whole.
static bool contains_item(const char* list, const char* item)
{
    const size_t length = std::strlen(item);
    for (const char* at = list;; ++at) {
        const char* end = std::strchr(at, ',');
        const size_t size = end ? static_cast<size_t>(end - at) : std::strlen(at);
        if (size == length && std::strncmp(at, item, length) == 0)
            return true;
        if (!end)
            return false;
        at = end;
    }
}

bool parse_cgroup_membership(const char* line, cgroup_membership* membership)
{
    // The path is the rest of the line, and may itself hold colons.
    const char* first = std::strchr(line, ':');
    const char* second = first ? std::strchr(first + 1, ':') : nullptr;
    return second && copy_text(membership->id, sizeof membership->id, line, first) &&
           copy_text(membership->controllers, sizeof membership->controllers, first + 1, second) &&
           copy_text(membership->path, sizeof membership->path, second + 1, second + 1 + std::strlen(second + 1));
}

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
static bool copy_unescaped(char* to, size_t capacity, const char* begin, const char* end)
{
    size_t length = 0;
    for (const char* at = begin; at < end; ++at) {
        if (length + 1 >= capacity)
            return false;
        if (*at == '\\' && end - at >= 4 && at[1] >= '0' && at[1] <= '3' && at[2] >= '0' && at[2] <= '7' &&
            at[3] >= '0' && at[3] <= '7') {
            to[length++] = static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
            at += 3;
        } else {
            to[length++] = *at;
        }
    }
    to[length] = '\0';
    return true;
}

bool parse_cgroup_mount(const char* line, cgroup_mount* mount)
{
    // ID parent major:minor root mount-point options [optional...] - type source super-options
    enum { most = 64 };
    const char* begins[most];
    const char* ends[most];
    int count = 0, dash = -1;
    for (const char* at = line; *at && count < most;) {
        while (*at == ' ')
            ++at;
        if (!*at)
            break;
        begins[count] = at;
        while (*at && *at != ' ')
            ++at;
        ends[count] = at;
        if (dash < 0 && count >= 5 && ends[count] - begins[count] == 1 && *begins[count] == '-')
            dash = count;
        ++count;
    }
    if (dash < 0 || count < dash + 2)
        return false;
    const size_t type_length = static_cast<size_t>(ends[dash + 1] - begins[dash + 1]);
    const bool version1 = type_length == 6 && std::strncmp(begins[dash + 1], "cgroup", 6) == 0;
    mount->version2 = type_length == 7 && std::strncmp(begins[dash + 1], "cgroup2", 7) == 0;
    if (!version1 && !mount->version2)
        return false;
    const bool has_options = count > dash + 3;
    return copy_unescaped(mount->root, sizeof mount->root, begins[3], ends[3]) &&
           copy_unescaped(mount->mount_point, sizeof mount->mount_point, begins[4], ends[4]) &&
           copy_text(mount->options, sizeof mount->options, has_options ? begins[dash + 3] : "",
                     has_options ? ends[dash + 3] : "");
}

// A whole decimal number in [begin, end), or false.
static bool parse_number(const char* begin, const char* end, long long* value)
{
    const auto [stop, error] = std::from_chars(begin, end, *value);
    return begin != end && error == std::errc() && stop == end;
}

// quota / period in CPUs, exactly; 0 for none.
static double divide_quota(long long quota, long long period)
{
    if (quota <= 0 || period <= 0)
        return 0;
    return static_cast<double>(quota) / static_cast<double>(period);
}

int round_up_cpus(double cpus)
{
    if (cpus <= 0)
        return 0;
    if (cpus >= INT_MAX)
        return INT_MAX;
    // An exact division that comes to a whole number gives it exactly.
    const int whole = static_cast<int>(cpus);
    return whole < cpus ? whole + 1 : whole;
}

// The text without blanks around it, as [*begin, *end).
static void trim(const char* text, const char** begin, const char** end)
{
    *begin = text;
    while (is_blank(**begin))
        ++*begin;
    *end = *begin + std::strlen(*begin);
    while (*end > *begin && is_blank((*end)[-1]))
        --*end;
}

double parse_cpu_max_exactly(const char* text)
{
    // "QUOTA PERIOD" in microseconds, or "max PERIOD" for none.
    if (!text)
        return 0;
    const char *begin, *end;
    trim(text, &begin, &end);
    const char* space = static_cast<const char*>(std::memchr(begin, ' ', static_cast<size_t>(end - begin)));
    long long quota, period;
    if (!space || !parse_number(begin, space, &quota) || !parse_number(space + 1, end, &period))
        return 0;
    return divide_quota(quota, period);
}

double parse_cfs_limit_exactly(const char* quota_text, const char* period_text)
{
    // A quota of -1 is none; divide_quota takes it as such.
    if (!quota_text || !period_text)
        return 0;
    const char *quota_begin, *quota_end, *period_begin, *period_end;
    trim(quota_text, &quota_begin, &quota_end);
    trim(period_text, &period_begin, &period_end);
    long long quota, period;
    if (!parse_number(quota_begin, quota_end, &quota) || !parse_number(period_begin, period_end, &period))
        return 0;
    return divide_quota(quota, period);
}

int parse_cpu_max(const char* text)
{
    return round_up_cpus(parse_cpu_max_exactly(text));
}

int parse_cfs_limit(const char* quota, const char* period)
{
    return round_up_cpus(parse_cfs_limit_exactly(quota, period));
}

// The folder of the process's cgroup below a mount, when the mount shows it:
// the path without the mounted root. False when it lies outside the root.
static bool relative_path(const char* path, const char* root, const char** relative)
{
    const size_t length = std::strlen(root);
    if (std::strcmp(root, "/") == 0)
        *relative = std::strcmp(path, "/") == 0 ? "" : path;
    else if (std::strncmp(path, root, length) == 0 && (path[length] == '\0' || path[length] == '/'))
        *relative = path + length;
    else
        return false;
    return true;
}

static double limit_in(const char* folder, bool version2, read_text read, void* context)
{
    char path[2 * cgroup_text_max + 32];
    if (version2) {
        std::snprintf(path, sizeof path, "%s/cpu.max", folder);
        char* text = read(path, context);
        const double limit = parse_cpu_max_exactly(text);
        std::free(text);
        return limit;
    }
    std::snprintf(path, sizeof path, "%s/cpu.cfs_quota_us", folder);
    char* quota = read(path, context);
    std::snprintf(path, sizeof path, "%s/cpu.cfs_period_us", folder);
    char* period = read(path, context);
    const double limit = parse_cfs_limit_exactly(quota, period);
    std::free(quota);
    std::free(period);
    return limit;
}

// Walks from mount_point + relative up to mount_point itself, which in a
// container with its own cgroup namespace is the container's cgroup.
static double tightest_limit(const char* mount_point, const char* relative, bool version2, read_text read,
                             void* context)
{
    char folder[2 * cgroup_text_max];
    std::snprintf(folder, sizeof folder, "%s%s", mount_point, relative);
    const size_t top = std::strlen(mount_point);
    double tightest = 0;
    for (;;) {
        const double limit = limit_in(folder, version2, read, context);
        if (limit > 0 && (tightest == 0 || limit < tightest))
            tightest = limit;
        char* slash = std::strrchr(folder + top, '/');
        if (!folder[top] || !slash)
            return tightest;
        *slash = '\0';
    }
}

// Splits a text into lines in place; the next line after `line`, or null.
static char* next_line(char* line, const char* end)
{
    line += std::strlen(line) + 1;
    return line < end ? line : nullptr;
}

static char* split_lines(char* text, const char** end)
{
    const size_t size = text ? std::strlen(text) : 0;
    for (size_t at = 0; at < size; ++at)
        if (text[at] == '\n')
            text[at] = '\0';
    *end = text ? text + size : nullptr;
    return size > 0 ? text : nullptr;
}

static double find_limit(char* cgroups, const char* cgroups_end, char* mounts, const char* mounts_end, read_text read,
                         void* context)
{
    cgroup_membership membership;
    cgroup_mount mount;
    // Where a v1 hierarchy holds the cpu controller (on a hybrid host too),
    // it alone counts; otherwise the v2 hierarchy does.
    for (const bool version2 : {false, true}) {
        for (char* line = cgroups; line; line = next_line(line, cgroups_end)) {
            if (!parse_cgroup_membership(line, &membership))
                continue;
            const bool wanted = version2 ? std::strcmp(membership.id, "0") == 0 && !membership.controllers[0]
                                         : contains_item(membership.controllers, "cpu");
            if (!wanted)
                continue;
            for (char* entry = mounts; entry; entry = next_line(entry, mounts_end)) {
                const char* relative;
                if (parse_cgroup_mount(entry, &mount) && mount.version2 == version2 &&
                    (version2 || contains_item(mount.options, "cpu")) &&
                    relative_path(membership.path, mount.root, &relative))
                    return tightest_limit(mount.mount_point, relative, version2, read, context);
            }
            break;  // the hierarchy is not mounted here, or not where the process's cgroup shows
        }
    }
    return 0;
}

double find_cgroup_cpu_quota(read_text read, void* context)
{
    char* cgroups = read("/proc/self/cgroup", context);
    char* mounts = read("/proc/self/mountinfo", context);
    const char *cgroups_end, *mounts_end;
    char* first_cgroup = split_lines(cgroups, &cgroups_end);
    char* first_mount = split_lines(mounts, &mounts_end);
    const double limit =
        first_cgroup && first_mount ? find_limit(first_cgroup, cgroups_end, first_mount, mounts_end, read, context) : 0;
    std::free(cgroups);
    std::free(mounts);
    return limit;
}

int find_cgroup_cpu_limit(read_text read, void* context)
{
    return round_up_cpus(find_cgroup_cpu_quota(read, context));
}
