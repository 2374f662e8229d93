// The host's name and the system's true version.
#include "system/platform.h"

#include <cstdio>
#include <windows.h>

machine_name read_machine_name()
{
    machine_name name = {};
    DWORD size = sizeof name.host;
    if (!GetComputerNameExA(ComputerNameDnsHostname, name.host, &size))
        name.host[0] = '\0';
    // The true version from ntdll, found at run time: GetVersionEx tells a
    // program without a manifest an older one, and ntdll is no import.
    struct version_info {
        ULONG size, major, minor, build, platform;
        WCHAR service_pack[128];
    } version = {sizeof(version_info), 0, 0, 0, 0, {}};
    using get_version = LONG(WINAPI*)(version_info*);
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto get =
        ntdll ? reinterpret_cast<get_version>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
              : nullptr;
    if (get && get(&version) == 0)
        std::snprintf(name.kernel, sizeof name.kernel, "%lu.%lu.%lu", version.major, version.minor, version.build);
    return name;
}
