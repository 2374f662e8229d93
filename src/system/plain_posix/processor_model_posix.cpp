// No portable way tells the processor's model: none.
#include "system/platform.h"

processor_model read_processor_model()
{
    return {};
}
