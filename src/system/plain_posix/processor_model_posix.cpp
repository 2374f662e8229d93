// No portable way tells the processor's model, its microcode or its PPIN: none.
#include "system/platform.h"

processor_model read_processor_model()
{
    return {};
}

processor_identity read_processor_identity(processor_number)
{
    return {};
}
