/*
 * Asks Windows how its processors are related and flattens the answer into plain arrays. Both
 * functions call GetLogicalProcessorInformationEx twice, first without a buffer to learn the
 * length, then with one of that length to fill. The records vary in size, so each walk steps by
 * the record's own Size. The functions share no state, and a failed query gives null from one and
 * 0 from the other.
 */
#include "system/windows/system_relations_windows.h"

#include <cstdlib>
#include <windows.h>

windows_relation* read_windows_relations(int* made)
{
    *made = 0;
    DWORD length = 0;
    // This call is expected to fail; only the length it leaves matters, and 0 means there is
    // nothing to read.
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
    // The count is an upper bound, since it takes in instruction caches that the second walk
    // drops. The extra element keeps the request above zero bytes, so null means only that memory
    // ran out.
    auto* relations =
        static_cast<windows_relation*>(std::calloc(static_cast<size_t>(relation_count) + 1, sizeof(windows_relation)));
    int entries[3] = {};
    for (DWORD at = 0; relations && at < length;) {
        const auto entry = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer + at);
        // Advanced before the branches below, as a `continue` would otherwise stay on the same
        // record forever.
        at += entry->Size;
        if (entry->Relationship == RelationCache) {
            const CACHE_RELATIONSHIP& cache = entry->Cache;
            // Only a stored cache takes an entry number: data, instruction and unified caches in
            // that order get 0, none and 1.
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
        // Raised once per record, not per mask, so a first package spanning two groups gives two
        // relations that both have entry 0.
        ++entries[kind];
    }
    std::free(buffer);
    return relations;
}

int read_windows_active_masks(unsigned long long* masks, int size)
{
    DWORD length = 0;
    GetLogicalProcessorInformationEx(RelationGroup, nullptr, &length);
    if (length == 0)
        return 0;
    auto* buffer = static_cast<char*>(std::malloc(length));
    const auto first = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer);
    int groups = 0;
    // If the allocation or the second query fails, the walk is skipped and the count stays 0.
    if (buffer && GetLogicalProcessorInformationEx(RelationGroup, first, &length))
        for (DWORD at = 0; at < length;) {
            const auto entry = reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer + at);
            at += entry->Size;
            if (entry->Relationship != RelationGroup)
                continue;
            // GroupInfo is declared as one entry and holds ActiveGroupCount.
            const PROCESSOR_GROUP_INFO* info = entry->Group.GroupInfo;
            // Groups beyond `size` are dropped, so the result never exceeds what `masks` holds.
            for (WORD group = 0; group < entry->Group.ActiveGroupCount && groups < size; ++group)
                masks[groups++] = info[group].ActiveProcessorMask;
        }
    std::free(buffer);
    return groups;
}
