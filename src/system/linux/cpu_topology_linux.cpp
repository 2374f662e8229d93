#include "system/linux/cpu_topology_linux.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/blank.h"

// A number at `*at`, which moves past it; false where there is none.
static bool read_number(const char** at, long* number)
{
    char* end = nullptr;
    *number = std::strtol(*at, &end, 10);
    if (end == *at)
        return false;
    *at = end;
    return true;
}

// Calls `range(first, last)` for each range of a kernel CPU list ("0-3,8"),
// in order, until it returns true; false where the list cannot be read.
template <typename take_range> static bool walk_cpu_list(const char* list, take_range range)
{
    for (const char* at = list; at && *at && !is_blank(*at);) {
        long first = 0, last = 0;
        if (!read_number(&at, &first))
            return false;
        last = first;
        if (*at == '-' && (++at, !read_number(&at, &last)))
            return false;
        if (range(first, last))
            return true;
        if (*at != ',')
            break;
        ++at;
    }
    return true;
}

bool find_in_cpu_list(const char* list, int number, int* position)
{
    int before = 0;
    bool found = false;
    walk_cpu_list(list, [&](long first, long last) {
        found = number >= first && number <= last;
        if (found)
            *position = before + static_cast<int>(number - first);
        else if (last >= first)
            before += static_cast<int>(last - first + 1);
        return found;
    });
    return found;
}

// The number that `text` starts with, or -1; frees `text`.
static int take_number(char* text)
{
    long value = -1;
    const char* at = text;
    if (!text || !read_number(&at, &value) || value < 0 || value > 1L << 30)
        value = -1;
    std::free(text);
    return static_cast<int>(value);
}

presence_facts find_presence_linux(read_text read, void* context, const char* root, const char* online, int number)
{
    presence_facts facts;
    bool found = false, any = false;
    // A list that cannot be read whole, or names none, tells nothing.
    if (online &&
        walk_cpu_list(online,
                      [&](long first, long last) {
                          any = true;
                          found = found || (number >= first && number <= last);
                          return false;
                      }) &&
        any)
        facts.listed = found ? 1 : 0;
    if (facts.listed >= 0)
        return facts;
    char path[256];
    std::snprintf(path, sizeof path, "%s/cpu%d/online", root, number);
    const int own = take_number(read(path, context));
    facts.own = own == 0 || own == 1 ? own : -1;
    return facts;
}

// The one number a topology file holds, or -1 where it is missing or holds
// none (the kernel itself writes -1 for a package it does not know).
static int read_topology_number(read_text read, void* context, const char* root, int number, const char* name)
{
    char path[256];
    std::snprintf(path, sizeof path, "%s/cpu%d/topology/%s", root, number, name);
    return take_number(read(path, context));
}

static int read_thread_position(read_text read, void* context, const char* root, int number)
{
    // core_cpus_list since Linux 5.6, thread_siblings_list before it.
    for (const char* name : {"core_cpus_list", "thread_siblings_list"}) {
        char path[256];
        std::snprintf(path, sizeof path, "%s/cpu%d/topology/%s", root, number, name);
        char* text = read(path, context);
        int position = -1;
        const bool found = text && find_in_cpu_list(text, number, &position);
        std::free(text);
        if (found)
            return position;
    }
    return -1;
}

// The text of cpuN/cache/indexK/NAME under `root`, from malloc, or null.
static char* read_cache_file(read_text read, void* context, const char* root, int number, int index, const char* name)
{
    char path[256];
    std::snprintf(path, sizeof path, "%s/cpu%d/cache/index%d/%s", root, number, index, name);
    return read(path, context);
}

// How many processors a kernel CPU list names; 0 for none or a list it
// cannot read.
static int count_cpu_list(const char* list)
{
    int count = 0;
    const bool read = walk_cpu_list(list, [&count](long first, long last) {
        count += last >= first ? static_cast<int>(last - first + 1) : 0;
        return false;
    });
    return read ? count : 0;
}

// A size as the kernel writes it, "48K" or "32M", in bytes; 0 for none.
static long long read_cache_bytes(char* text)
{
    long long bytes = 0;
    if (text) {
        char* end = nullptr;
        const long long number = std::strtoll(text, &end, 10);
        const long long unit = *end == 'K' ? 1LL << 10 : *end == 'M' ? 1LL << 20 : *end == 'G' ? 1LL << 30 : 1;
        if (end != text && number > 0 && number < 1LL << 32)
            bytes = number * unit;
    }
    std::free(text);
    return bytes;
}

// The data or unified cache folders of processor `number`, in the kernel's
// order (numbered from 0 without gaps): each one's level, its size, its
// sharers and the number that tells it apart from the others of its level
// (its id, or where the kernel gives none, as on many ARM machines, the
// first processor that shares it). Calls `take` for each.
struct cache_folder {
    cache_level_facts facts;
    int id;
};
template <typename take_folder>
static void read_cache_folders(read_text read, void* context, const char* root, int number, take_folder take)
{
    for (int index = 0; index < 16; ++index) {
        char* type = read_cache_file(read, context, root, number, index, "type");
        if (!type)
            break;
        const bool instructions = std::strncmp(type, "Instruction", 11) == 0;
        std::free(type);
        if (instructions)
            continue;
        cache_folder folder = {};
        folder.facts.level = take_number(read_cache_file(read, context, root, number, index, "level"));
        folder.facts.bytes = read_cache_bytes(read_cache_file(read, context, root, number, index, "size"));
        char* shared = read_cache_file(read, context, root, number, index, "shared_cpu_list");
        folder.facts.sharers = count_cpu_list(shared);
        folder.id = take_number(read_cache_file(read, context, root, number, index, "id"));
        if (folder.id < 0)
            folder.id = take_number(shared);
        else
            std::free(shared);
        if (folder.facts.level > 0)
            take(folder);
    }
}

processor_caches read_topology_caches(read_text read, void* context, const char* root, int number)
{
    processor_caches caches = {};
    read_cache_folders(read, context, root, number,
                       [&caches](const cache_folder& folder) { take_cache_level(caches, folder.facts); });
    return caches;
}

// The last-level cache of processor `number`: the data or unified cache of
// the highest level, as level << 24 | the number that tells it apart, so
// that an L2's is never an L3's; -1 where there is none to tell.
static int read_last_cache(read_text read, void* context, const char* root, int number)
{
    int highest = 0, last = -1;
    read_cache_folders(read, context, root, number, [&](const cache_folder& folder) {
        if (folder.facts.level <= highest)
            return;
        highest = folder.facts.level;
        last = folder.id < 0 ? -1 : folder.facts.level << 24 | folder.id;
    });
    return last;
}

processor_place read_topology_place(read_text read, void* context, const char* root, int number)
{
    return {{-1, number},
            read_topology_number(read, context, root, number, "physical_package_id"),
            read_topology_number(read, context, root, number, "core_id"),
            read_thread_position(read, context, root, number),
            read_last_cache(read, context, root, number)};
}

// The value of the first line "key<blanks>: value" of `text` into `value`.
static bool find_cpuinfo_field(const char* text, const char* key, char* value, size_t size)
{
    const size_t length = std::strlen(key);
    for (const char* line = text; line && *line; line = std::strchr(line, '\n'), line = line ? line + 1 : nullptr) {
        if (std::strncmp(line, key, length) != 0)
            continue;
        const char* at = line + length;
        while (*at == ' ' || *at == '\t')
            ++at;
        if (*at != ':')
            continue;
        ++at;
        while (*at == ' ' || *at == '\t')
            ++at;
        size_t used = 0;
        while (at[used] && at[used] != '\n' && used + 1 < size)
            ++used;
        while (used > 0 && is_blank(at[used - 1]))
            --used;
        std::memcpy(value, at, used);
        value[used] = '\0';
        return used > 0;
    }
    return false;
}

processor_model parse_cpuinfo_model(const char* text)
{
    processor_model model = {};
    if (!text)
        return model;
    if (!find_cpuinfo_field(text, "model name", model.model, sizeof model.model)) {
        char implementer[16], part[16];
        if (find_cpuinfo_field(text, "CPU implementer", implementer, sizeof implementer) &&
            find_cpuinfo_field(text, "CPU part", part, sizeof part))
            std::snprintf(model.model, sizeof model.model, "implementer %s, part %s", implementer, part);
    }
    find_cpuinfo_field(text, "microcode", model.microcode, sizeof model.microcode);
    return model;
}
