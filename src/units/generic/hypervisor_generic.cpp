#include "units/hypervisor.h"

// Nothing a program may ask tells it here.
hypervisor_facts read_hypervisor()
{
    return {};
}
