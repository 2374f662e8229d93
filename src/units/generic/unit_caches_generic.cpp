// Nothing a program may ask tells them here.
#include "units/unit_caches.h"

processor_caches read_unit_caches()
{
    return {};
}
