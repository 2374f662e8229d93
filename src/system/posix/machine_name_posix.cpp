// The host's name and the kernel's release, as uname tells them.
#include "system/platform.h"

#include <cstdio>
#include <sys/utsname.h>

machine_name read_machine_name()
{
    machine_name name = {};
    struct utsname system = {};
    if (uname(&system) != 0)
        return name;
    std::snprintf(name.host, sizeof name.host, "%s", system.nodename);
    std::snprintf(name.kernel, sizeof name.kernel, "%s", system.release);
    return name;
}
