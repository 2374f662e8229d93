#include "units/unit_caches.h"

#include <cpuid.h>

processor_caches read_unit_caches()
{
    // Intel's leaf 4, else AMD's 0x8000001D, sub-leaf by sub-leaf; a leaf
    // the processor does not have, or whose first sub-leaf has no type, tells
    // nothing. (The header's maximum is an int for one compiler, unsigned for
    // the other.)
    cpuid_cache_leaf leaves[16] = {};
    const unsigned cache_leaves[] = {4u, 0x8000001du};
    for (const unsigned leaf : cache_leaves) {
        const auto most = static_cast<unsigned>(__get_cpuid_max(leaf & 0x80000000u, nullptr));
        if (most < leaf)
            continue;
        int count = 0;
        for (unsigned eax = 0, ebx = 0, ecx = 0, edx = 0; count < 16; ++count) {
            __cpuid_count(leaf, static_cast<unsigned>(count), eax, ebx, ecx, edx);
            if ((eax & 0x1f) == 0)
                break;
            leaves[count] = {eax, ebx, ecx};
        }
        if (count > 0)
            return size_cpuid_caches(leaves, count);
    }
    return {};
}
