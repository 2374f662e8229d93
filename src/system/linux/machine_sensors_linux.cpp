/*
 * Finds the sysfs files that tell processor temperatures and package energy, and reads them into
 * one record per package. The work has two steps: find_sensor_plan walks the hwmon, thermal and
 * powercap folders and keeps the paths that gave a number, each with its package or -1;
 * read_sensor_plan then reads just those paths, with no searching, and leaves the plan unchanged.
 * Files and folder listings come as text from the caller's sysfs_readers and are freed here. A
 * file that cannot be read drops its own sensor and leaves the others. The plan's arrays come from
 * realloc and stay allocated after the return.
 */
#include "system/linux/machine_sensors_linux.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/blank.h"

// The whole text has to be one number, with blanks allowed around it: "12x" fails because strtoll
// stops at the x. On false, `number` keeps what it held.
bool parse_sensor_number(const char* text, long long* number)
{
    if (!text)
        return false;
    while (is_blank(*text))
        ++text;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text)
        return false;
    while (is_blank(*end))
        ++end;
    if (*end != '\0')
        return false;
    *number = value;
    return true;
}

namespace {

// `folder`/`name`, and /`file` where given, into `path` (sensor_path_size);
// false, with "" in `path`, where it is too long.
bool make_path(char* path, const char* folder, const char* name, const char* file = nullptr)
{
    const char* const parts[] = {folder, "/", name, file ? "/" : "", file ? file : ""};
    size_t length = 0;
    for (const char* part : parts) {
        const size_t size = std::strlen(part);
        // Equality is refused too, since the terminator needs the last byte.
        if (length + size >= sensor_path_size) {
            path[0] = '\0';
            return false;
        }
        std::memcpy(path + length, part, size);
        length += size;
    }
    path[length] = '\0';
    return true;
}

// A file's number, or false where it is missing or holds none.
bool read_number_file(const sysfs_readers& readers, const char* path, long long* number)
{
    // A null text makes the parse fail, and free takes null, so a missing file needs no branch of
    // its own.
    char* text = readers.read(path, readers.context);
    const bool read = parse_sensor_number(text, number);
    std::free(text);
    return read;
}

// A file's first line, without its line end, into `text` ("" where it
// cannot be read).
void read_line_file(const sysfs_readers& readers, const char* path, char* text, size_t size)
{
    text[0] = '\0';
    char* whole = readers.read(path, readers.context);
    if (!whole)
        return;
    size_t length = std::strcspn(whole, "\n");
    // A line longer than the buffer is cut to size - 1 characters, not refused.
    length = length < size - 1 ? length : size - 1;
    std::memcpy(text, whole, length);
    text[length] = '\0';
    std::free(whole);
}

// Calls `each` for every name in `folder` that starts with `prefix`.
template <typename Each>
void list_names(const sysfs_readers& readers, const char* folder, const char* prefix, Each each)
{
    // The listing is one name per line and is cut up in place. `each` gets a pointer into it,
    // which is valid only during that call.
    char* names = readers.list(folder, readers.context);
    if (!names)
        return;
    const size_t prefix_length = std::strlen(prefix);
    for (char* name = names; *name;) {
        char* end = std::strchr(name, '\n');
        if (end)
            *end = '\0';
        if (std::strncmp(name, prefix, prefix_length) == 0)
            each(name);
        // The last name may come without a line end; stepping past it would leave the text.
        if (!end)
            break;
        name = end + 1;
    }
    std::free(names);
}

// Room that grows by doubling; false where it cannot.
template <typename T> bool make_room(T** items, int count, int* capacity)
{
    if (count < *capacity)
        return true;
    // Capacities run 8, 16, 32 and so on; the first call passes a null array, which realloc treats
    // as a fresh allocation.
    const int larger = *capacity ? 2 * *capacity : 8;
    T* grown = static_cast<T*>(std::realloc(*items, sizeof(T) * static_cast<size_t>(larger)));
    // A failed realloc leaves the old block in place, so `items` and `capacity` still describe
    // valid entries.
    if (!grown)
        return false;
    *items = grown;
    *capacity = larger;
    return true;
}

// Gathers a plan while the folders are walked. The counts live in the plan; the capacities are
// needed only while it grows, so they stay here.
struct plan_builder {
    sensor_plan plan = {};
    int temperature_room = 0;
    int energy_room = 0;

    void add_temperature(const char* path, int package)
    {
        // A sensor whose path is too long, or that finds no memory, is left out without a word to
        // the caller. Both checks come before the count goes up, so a counted entry is a filled
        // one.
        if (std::strlen(path) >= sensor_path_size ||
            !make_room(&plan.temperatures, plan.temperature_count, &temperature_room))
            return;
        temperature_sensor& sensor = plan.temperatures[plan.temperature_count++];
        std::memcpy(sensor.path, path, std::strlen(path) + 1);
        sensor.package = package;
    }

    void add_energy(const char* path, long long range, int package)
    {
        if (std::strlen(path) >= sensor_path_size || !make_room(&plan.energies, plan.energy_count, &energy_room))
            return;
        energy_counter& counter = plan.energies[plan.energy_count++];
        std::memcpy(counter.path, path, std::strlen(path) + 1);
        counter.range_uj = range;
        counter.package = package;
    }
};

// The package of the first processor of NUMA node `node`, or -1.
int find_node_package(const sysfs_readers& readers, const char* system_root, long long node,
                      const processor_place* places, int count)
{
    char path[sensor_path_size];
    char node_name[32];
    std::snprintf(node_name, sizeof node_name, "node%lld", node);
    char nodes[sensor_path_size];
    make_path(nodes, system_root, "node");
    make_path(path, nodes, node_name, "cpulist");
    char* text = readers.read(path, readers.context);
    char* end = nullptr;
    // The list's first number is enough: "8-15" gives 8, and the package of processor 8 stands for
    // the whole node.
    const long first = text ? std::strtol(text, &end, 10) : -1;
    const bool found = text && end != text;
    std::free(text);
    for (int i = 0; found && i < count; ++i)
        if (places[i].processor.number == first)
            return places[i].package;
    return -1;
}

bool is_processor_hwmon(const char* name)
{
    return std::strcmp(name, "coretemp") == 0 || std::strcmp(name, "k10temp") == 0 ||
           std::strcmp(name, "zenpower") == 0;
}

// Whether `text` starts with `prefix` and then a whole number, which goes
// into `number`; `rest` is then what follows it.
bool read_numbered(const char* text, const char* prefix, long* number, const char** rest = nullptr)
{
    const size_t length = std::strlen(prefix);
    // The digit test is needed because strtol would also accept blanks or a sign after the prefix.
    if (std::strncmp(text, prefix, length) != 0 || text[length] < '0' || text[length] > '9')
        return false;
    char* end = nullptr;
    *number = std::strtol(text + length, &end, 10);
    if (rest)
        *rest = end;
    return true;
}

// Whether `file` is tempN_`kind` of hwmon.
bool is_temperature_file(const char* file, const char* kind)
{
    long index = 0;
    const char* rest = nullptr;
    // For "temp1_label", read_numbered leaves "_label" in `rest`, so kind "label" matches;
    // "temp1_crit" does not.
    return read_numbered(file, "temp", &index, &rest) && rest[0] == '_' && std::strcmp(rest + 1, kind) == 0;
}

// One hwmon device's temperatures, with their package.
void find_hwmon_temperatures(plan_builder& builder, const sysfs_readers& readers, const char* device,
                             const char* system_root, const processor_place* places, int count)
{
    char path[sensor_path_size] = "", name[64] = "";
    make_path(path, device, "name");
    read_line_file(readers, path, name, sizeof name);
    if (!is_processor_hwmon(name))
        return;
    // coretemp says its package in a label; the others' device sits in a node.
    int package = -1;
    // The labels get a pass of their own, before the inputs, because the package must be known
    // when the first temperature is added. A label "Package id 1" gives package 1 to the device's
    // temperatures.
    list_names(readers, device, "temp", [&](const char* file) {
        if (!is_temperature_file(file, "label"))
            return;
        char label[64] = "";
        make_path(path, device, file);
        read_line_file(readers, path, label, sizeof label);
        long id = -1;
        // The bound keeps the cast to int exact.
        if (read_numbered(label, "Package id ", &id) && id < 1 << 20)
            package = static_cast<int>(id);
    });
    long long node = -1;
    make_path(path, device, "device", "numa_node");
    // The node is asked only where no label told the package. A negative node names none, and the
    // package then stays -1.
    if (package < 0 && read_number_file(readers, path, &node) && node >= 0)
        package = find_node_package(readers, system_root, node, places, count);
    list_names(readers, device, "temp", [&](const char* file) {
        long long value = 0;
        if (!is_temperature_file(file, "input"))
            return;
        make_path(path, device, file);
        // The value itself is dropped: the read only proves that the file gives a number now.
        if (read_number_file(readers, path, &value))
            builder.add_temperature(path, package);
    });
}

// The processor's thermal zones: the package sensor of x86, and the zones
// ARM systems name after their processors.
bool is_processor_zone(const char* type)
{
    const char* const kinds[] = {"x86_pkg_temp", "cpu", "soc", "cluster", "core"};
    // The match is anywhere in the type and minds case, so "cpu0-thermal" counts through "cpu".
    for (const char* kind : kinds)
        if (std::strstr(type, kind))
            return true;
    return false;
}

}  // namespace

sensor_plan find_sensor_plan(const sysfs_readers& readers, const char* class_root, const char* system_root,
                             const processor_place* places, int count)
{
    plan_builder builder;
    char folder[sensor_path_size], path[sensor_path_size];
    make_path(folder, class_root, "hwmon");
    list_names(readers, folder, "hwmon", [&](const char* name) {
        char device[sensor_path_size];
        make_path(device, folder, name);
        find_hwmon_temperatures(builder, readers, device, system_root, places, count);
    });
    // Thermal zones are a fallback for when hwmon gave no temperature at all. They carry no
    // package here, hence the -1 below.
    if (builder.plan.temperature_count == 0) {
        make_path(folder, class_root, "thermal");
        list_names(readers, folder, "thermal_zone", [&](const char* name) {
            char type[64] = "";
            long long value = 0;
            make_path(path, folder, name, "type");
            read_line_file(readers, path, type, sizeof type);
            make_path(path, folder, name, "temp");
            if (is_processor_zone(type) && read_number_file(readers, path, &value))
                builder.add_temperature(path, -1);
        });
    }
    // A package's RAPL zone is intel-rapl:N (AMD's too); intel-rapl:N:M are
    // its parts, counted within it.
    make_path(folder, class_root, "powercap");
    list_names(readers, folder, "intel-rapl:", [&](const char* name) {
        // "intel-rapl:0" has no colon after the prefix and is kept; "intel-rapl:0:1" has one and
        // is skipped, or its energy would be listed beside the zone that includes it.
        if (std::strchr(name + std::strlen("intel-rapl:"), ':'))
            return;
        char zone_name[64] = "";
        long long range = 0, energy = 0;
        long package = -1;
        make_path(path, folder, name, "name");
        read_line_file(readers, path, zone_name, sizeof zone_name);
        // A zone named "package-1" belongs to package 1. A zone with another name is still kept,
        // under -1.
        if (!read_numbered(zone_name, "package-", &package) || package >= 1 << 20)
            package = -1;
        make_path(path, folder, name, "max_energy_range_uj");
        // The energy counter starts over once it passes this range, so the difference of two
        // readings cannot be worked out without it; a zone that gives no positive range is left
        // out.
        if (!read_number_file(readers, path, &range) || range <= 0)
            return;
        make_path(path, folder, name, "energy_uj");
        if (read_number_file(readers, path, &energy) && energy >= 0)
            builder.add_energy(path, range, static_cast<int>(package));
    });
    return builder.plan;
}

// Fills up to `size` entries, in the order in which packages first give a value, and returns how
// many. Sensors of unknown package share the entry for -1.
int read_sensor_plan(const sensor_plan& plan, const sysfs_readers& readers, package_sensors* packages, int size)
{
    int found = 0;
    // The entry of `package`, made where it is new; null where there is no room.
    const auto entry = [&](int package) -> package_sensors* {
        for (int i = 0; i < found; ++i)
            if (packages[i].package == package)
                return &packages[i];
        // With the array full, a new package is dropped, while those already entered still take
        // values.
        if (found == size)
            return nullptr;
        packages[found] = {.package = package};
        return &packages[found++];
    };
    for (int i = 0; i < plan.temperature_count; ++i) {
        long long value = 0;
        // The read comes before the entry is made, so a package whose files all fail gets none.
        if (!read_number_file(readers, plan.temperatures[i].path, &value))
            continue;
        package_sensors* at = entry(plan.temperatures[i].package);
        // The hottest sensor stands for the package: 45000 and then 52000 leaves 52000. The flag
        // lets the first value in even where it is below zero.
        if (at && (!at->has_temperature || value > at->millicelsius)) {
            at->has_temperature = true;
            at->millicelsius = value;
        }
    }
    for (int i = 0; i < plan.energy_count; ++i) {
        long long value = 0;
        if (!read_number_file(readers, plan.energies[i].path, &value) || value < 0)
            continue;
        package_sensors* at = entry(plan.energies[i].package);
        // The first counter that reads well stands for its package; later ones are neither added
        // nor compared. Its range is stored with it, so the two belong to the same counter.
        if (at && !at->has_energy) {
            at->has_energy = true;
            at->energy_uj = value;
            at->energy_range_uj = plan.energies[i].range_uj;
        }
    }
    return found;
}
