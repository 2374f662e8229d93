#include "cgroup_cpu_limit.h"

#include <algorithm>
#include <charconv>
#include <climits>

static std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

static bool contains_item(const std::string& list, const std::string& item)
{
    const auto items = split(list, ',');
    return std::find(items.begin(), items.end(), item) != items.end();
}

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
static std::string unescape_octal(const std::string& text)
{
    std::string plain;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + i + 1, text.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
            plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

std::vector<cgroup_membership> parse_cgroup_memberships(const std::string& text)
{
    std::vector<cgroup_membership> memberships;
    for (const auto& line : split(text, '\n')) {
        // The path is the rest of the line, and may itself hold colons.
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        memberships.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1),
                               line.substr(second + 1)});
    }
    return memberships;
}

std::vector<cgroup_mount> parse_cgroup_mounts(const std::string& text)
{
    std::vector<cgroup_mount> mounts;
    for (const auto& line : split(text, '\n')) {
        // ID parent major:minor root mount-point options [optional...] - type source super-options
        std::vector<std::string> fields;
        for (const auto& field : split(line, ' '))
            if (!field.empty())
                fields.push_back(field);
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash - fields.begin() < 5 || fields.end() - dash < 2)
            continue;
        const std::string& type = dash[1];
        if (type != "cgroup" && type != "cgroup2")
            continue;
        const std::string options = fields.end() - dash >= 4 ? dash[3] : "";
        mounts.push_back({unescape_octal(fields[3]), unescape_octal(fields[4]), type == "cgroup2", options});
    }
    return mounts;
}

static std::string trim(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\n");
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(" \t\n") - begin + 1);
}

// A whole decimal number, or nothing.
static std::optional<long long> parse_number(const std::string& text)
{
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

static int round_up_cpus(std::optional<long long> quota, std::optional<long long> period)
{
    if (!quota || !period || *quota <= 0 || *period <= 0)
        return 0;
    const long long cpus = *quota / *period + (*quota % *period != 0);
    return static_cast<int>(std::min<long long>(cpus, INT_MAX));
}

int parse_cpu_max(const std::string& text)
{
    // "QUOTA PERIOD" in microseconds, or "max PERIOD" for none.
    const auto fields = split(trim(text), ' ');
    if (fields.size() != 2)
        return 0;
    return round_up_cpus(parse_number(fields[0]), parse_number(fields[1]));
}

int parse_cfs_limit(const std::string& quota, const std::string& period)
{
    // A quota of -1 is none; round_up_cpus takes it as such.
    return round_up_cpus(parse_number(trim(quota)), parse_number(trim(period)));
}

// The folder of the process's cgroup under a mount, when the mount shows it:
// the path without the mounted root, below the mount point.
static std::optional<std::string> relative_path(const std::string& path, const std::string& root)
{
    if (root == "/")
        return path == "/" ? "" : path;
    if (path == root)
        return "";
    if (path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
        return path.substr(root.size());
    return std::nullopt;
}

static int limit_in(const std::string& folder, bool version2, const read_text& read)
{
    if (version2)
        return parse_cpu_max(read(folder + "/cpu.max").value_or(""));
    return parse_cfs_limit(read(folder + "/cpu.cfs_quota_us").value_or(""),
                           read(folder + "/cpu.cfs_period_us").value_or(""));
}

// Walks from mount_point + path up to mount_point itself, which in a
// container with its own cgroup namespace is the container's cgroup.
static int tightest_limit(const std::string& mount_point, std::string path, bool version2, const read_text& read)
{
    int tightest = 0;
    for (;;) {
        const int limit = limit_in(mount_point + path, version2, read);
        if (limit > 0 && (tightest == 0 || limit < tightest))
            tightest = limit;
        if (path.empty())
            return tightest;
        const auto slash = path.rfind('/');
        path.erase(slash == std::string::npos ? 0 : slash);
    }
}

int find_cgroup_cpu_limit(const read_text& read)
{
    const auto memberships = parse_cgroup_memberships(read("/proc/self/cgroup").value_or(""));
    const auto mounts = parse_cgroup_mounts(read("/proc/self/mountinfo").value_or(""));
    // Where a v1 hierarchy holds the cpu controller (on a hybrid host too),
    // it alone counts; otherwise the v2 hierarchy does.
    for (const bool version2 : {false, true}) {
        for (const auto& membership : memberships) {
            const bool wanted = version2 ? membership.id == "0" && membership.controllers.empty()
                                         : contains_item(membership.controllers, "cpu");
            if (!wanted)
                continue;
            for (const auto& mount : mounts) {
                if (mount.version2 != version2 || (!version2 && !contains_item(mount.options, "cpu")))
                    continue;
                const auto path = relative_path(membership.path, mount.root);
                if (path)
                    return tightest_limit(mount.mount_point, *path, version2, read);
            }
            if (!version2)
                break;  // cpu is a v1 controller, but its hierarchy is not mounted here
        }
    }
    return 0;
}
