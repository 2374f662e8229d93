// No portable way tells the caches: none.
#include "system/platform.h"

const char* const cache_source = "nothing";

processor_caches read_processor_caches(processor_number)
{
    return {};
}
