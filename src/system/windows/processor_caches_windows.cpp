// The caches of each processor, from the system's cache relations.
#include "system/platform.h"

#include <cstdlib>

#include "system/windows/processor_facts_windows.h"
#include "system/windows/system_relations_windows.h"

// Fetches the relation list anew for each query and reduces it to the caches whose masks hold the
// processor.
const char* const cache_source = "Windows";

processor_caches read_processor_caches(processor_number processor)
{
    int made = 0;
    windows_relation* relations = read_windows_relations(&made);
    // Without a list the result is value-initialised, just as when no cache covers the processor.
    const processor_caches caches = relations ? size_windows_caches(relations, made, processor) : processor_caches{};
    // The list is the caller's to free; null is harmless here.
    std::free(relations);
    return caches;
}
