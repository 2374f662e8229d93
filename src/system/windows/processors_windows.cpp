// The processor count on Windows: asks the system for the facts that
// settle_processor_count decides on; also which processors those are, where
// each sits, and pinning to one. Every call may fail (older systems and
// wine lack some); a failed one leaves its fact unknown.
#include "system/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

#include "system/windows/processor_facts_windows.h"

static windows_processor_facts read_facts()
{
    windows_processor_facts facts = {};
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    facts.reported = static_cast<int>(info.dwNumberOfProcessors);

    const HANDLE process = GetCurrentProcess();
    // A process whose threads span several groups gets "buffer too small"
    // with a one-entry buffer, and the count it needs.
    USHORT groups[1];
    USHORT group_count = 1;
    if (GetProcessGroupAffinity(process, &group_count, groups) || GetLastError() == ERROR_INSUFFICIENT_BUFFER)
        facts.process_groups = group_count;
    facts.active_in_all_groups = static_cast<int>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));

    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(process, &process_mask, &system_mask))
        facts.affinity_mask = process_mask;

    // A null handle asks about the job the process runs in.
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate = {};
    if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate, nullptr)) {
        facts.job_rate_control_flags = rate.ControlFlags;
        facts.job_cpu_rate = rate.CpuRate;
    }
    return facts;
}

int count_processors()
{
    return settle_processor_count(read_facts());
}

usable_cpus measure_usable_cpus()
{
    bool quota = false;
    const double cpus = settle_usable_cpus(read_facts(), &quota);
    return {cpus, quota};
}

processor_number find_processor()
{
    PROCESSOR_NUMBER processor;
    GetCurrentProcessorNumberEx(&processor);
    // Only a machine of several groups needs the group to tell processors apart.
    const int group = GetActiveProcessorGroupCount() > 1 ? processor.Group : -1;
    return {group, processor.Number};
}

int list_usable_processors(processor_number* list, int size)
{
    // Numbered as find_processor numbers them: with the group only where
    // the machine has several.
    const WORD groups = GetActiveProcessorGroupCount();
    int count = 0;
    const auto add = [&](int group, int number) {
        if (count < size)
            list[count] = {groups > 1 ? group : -1, number};
        ++count;
    };
    const windows_processor_facts facts = read_facts();
    if (facts.process_groups > 1) {
        for (WORD group = 0; group < groups; ++group)
            for (DWORD number = 0; number < GetActiveProcessorCount(group); ++number)
                add(group, static_cast<int>(number));
        return count;
    }
    GROUP_AFFINITY affinity = {};
    if (!GetThreadGroupAffinity(GetCurrentThread(), &affinity))
        return 0;
    for (int number = 0; number < 64; ++number)
        if ((facts.affinity_mask >> number & 1) != 0)
            add(affinity.Group, number);
    return count;
}

bool pin_thread(processor_number processor)
{
    if (processor.number < 0 || processor.number >= 64)
        return false;
    GROUP_AFFINITY affinity = {};
    affinity.Mask = static_cast<KAFFINITY>(1) << processor.number;
    affinity.Group = static_cast<WORD>(processor.group < 0 ? 0 : processor.group);
    return SetThreadGroupAffinity(GetCurrentThread(), &affinity, nullptr) != 0;
}

// The system's relations of cores, packages and data or unified caches, in
// memory the caller frees; null where it tells none.
static windows_relation* read_windows_relations(int* made)
{
    *made = 0;
    DWORD length = 0;
    GetLogicalProcessorInformationEx(RelationAll, nullptr, &length);
    if (length == 0)
        return nullptr;
    auto* buffer = static_cast<char*>(std::malloc(length));
    if (!buffer)
        return nullptr;
    const auto first = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer);
    if (!GetLogicalProcessorInformationEx(RelationAll, first, &length)) {
        std::free(buffer);
        return nullptr;
    }
    // One relation for each group mask of each core and package, and one
    // for each data or unified cache (whose one mask this header gives).
    int relation_count = 0;
    for (DWORD at = 0; at < length;) {
        const auto entry = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer + at);
        if (entry->Relationship == RelationProcessorCore || entry->Relationship == RelationProcessorPackage)
            relation_count += entry->Processor.GroupCount;
        else if (entry->Relationship == RelationCache)
            ++relation_count;
        at += entry->Size;
    }
    auto* relations =
        static_cast<windows_relation*>(std::calloc(static_cast<size_t>(relation_count) + 1, sizeof(windows_relation)));
    int entries[3] = {};
    for (DWORD at = 0; relations && at < length;) {
        const auto entry = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer + at);
        at += entry->Size;
        if (entry->Relationship == RelationCache) {
            const CACHE_RELATIONSHIP& cache = entry->Cache;
            if ((cache.Type == CacheData || cache.Type == CacheUnified) && *made < relation_count)
                relations[(*made)++] = {relation_cache,        entries[relation_cache]++,
                                        cache.GroupMask.Group, cache.GroupMask.Mask,
                                        cache.Level,           static_cast<long long>(cache.CacheSize)};
            continue;
        }
        if (entry->Relationship != RelationProcessorCore && entry->Relationship != RelationProcessorPackage)
            continue;
        const windows_relation_kind kind =
            entry->Relationship == RelationProcessorPackage ? relation_package : relation_core;
        for (WORD i = 0; i < entry->Processor.GroupCount && *made < relation_count; ++i)
            relations[(*made)++] = {
                kind, entries[kind], entry->Processor.GroupMask[i].Group, entry->Processor.GroupMask[i].Mask, 0, 0};
        ++entries[kind];
    }
    std::free(buffer);
    return relations;
}

void find_processor_places(processor_place* places, int count)
{
    for (int i = 0; i < count; ++i)
        places[i] = {places[i].processor, -1, -1, -1, -1};
    int made = 0;
    windows_relation* relations = read_windows_relations(&made);
    if (relations)
        place_windows_processors(relations, made, places, count);
    std::free(relations);
}

const char* const cache_source = "Windows";

processor_caches read_processor_caches(processor_number processor)
{
    int made = 0;
    windows_relation* relations = read_windows_relations(&made);
    const processor_caches caches = relations ? size_windows_caches(relations, made, processor) : processor_caches{};
    std::free(relations);
    return caches;
}

// A value of the first processor's key in the registry, where the system
// keeps its name and the microcode's revision.
static bool read_processor_value(const char* name, void* value, DWORD* size)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    const bool read = RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(value), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return read;
}

processor_model read_processor_model()
{
    processor_model model = {};
    DWORD size = sizeof model.model - 1;
    if (!read_processor_value("ProcessorNameString", model.model, &size))
        model.model[0] = '\0';
    // Leading blanks are common in the name, as the processor gives it.
    size_t blanks = 0;
    while (model.model[blanks] == ' ')
        ++blanks;
    std::memmove(model.model, model.model + blanks, sizeof model.model - blanks);
    // The revision is the high half of an 8-byte value.
    unsigned char revision[8] = {};
    size = sizeof revision;
    if (read_processor_value("Update Revision", revision, &size) && size == sizeof revision) {
        const unsigned long high =
            static_cast<unsigned long>(revision[4]) | static_cast<unsigned long>(revision[5]) << 8 |
            static_cast<unsigned long>(revision[6]) << 16 | static_cast<unsigned long>(revision[7]) << 24;
        std::snprintf(model.microcode, sizeof model.microcode, "0x%lx", high);
    }
    return model;
}

machine_name read_machine_name()
{
    machine_name name = {};
    DWORD size = sizeof name.host;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name.host, &size))
        name.host[0] = '\0';
    // The true version from ntdll, found at run time: GetVersionEx tells a
    // program without a manifest an older one, and ntdll is no import.
    struct version_info {
        ULONG size, major, minor, build, platform;
        WCHAR service_pack[128];
    } version = {sizeof(version_info), 0, 0, 0, 0, {}};
    using get_version = LONG(WINAPI*)(version_info*);
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto get =
        ntdll ? reinterpret_cast<get_version>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    if (get && get(&version) == 0)
        std::snprintf(name.kernel, sizeof name.kernel, "%lu.%lu.%lu", version.major, version.minor, version.build);
    return name;
}

// Windows has no documented interface to the processor's temperatures or
// power without a driver, nor a count of its throttling.
void find_machine_sensors(const processor_place*, int) {}

int read_machine_sensors(package_sensors*, int)
{
    return 0;
}

long long read_throttle_count(processor_number)
{
    return -1;
}
