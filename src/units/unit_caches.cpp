/*
 * Turns raw CPUID cache sub-leaves into the list of caches that can hold data, passing over those
 * for instructions alone.
 */
#include "units/unit_caches.h"

processor_caches size_cpuid_caches(const cpuid_cache_leaf* leaves, int count)
{
    processor_caches caches = {};
    for (int i = 0; i < count; ++i) {
        const cpuid_cache_leaf& leaf = leaves[i];
        const unsigned type = leaf.eax & 0x1f;  // 1 data, 2 instructions, 3 unified
        if (type == 0)
            break;
        if (type == 2)
            continue;
        // Each field is stored less one: 8 ways, 1 partition, 64-byte lines and 64 sets multiply
        // to 32768 bytes.
        const long long ways = (leaf.ebx >> 22) + 1, partitions = ((leaf.ebx >> 12) & 0x3ff) + 1,
                        line = (leaf.ebx & 0xfff) + 1, sets = static_cast<long long>(leaf.ecx) + 1;
        const int level = static_cast<int>((leaf.eax >> 5) & 7);
        take_cache_level(caches,
                         {level, ways * partitions * line * sets, static_cast<int>((leaf.eax >> 14) & 0xfff) + 1});
    }
    return caches;
}
