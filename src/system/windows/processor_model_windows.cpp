// The processor's name and microcode revision, from the registry.
#include "system/platform.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

// A value of the first processor's key in the registry, where the system
// keeps its name and the microcode's revision.
static bool read_processor_value(const char* name, void* value, DWORD* size)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    const bool read = RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(value), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return read;
}

processor_model read_processor_model()
{
    processor_model model = {};
    DWORD size = sizeof model.model - 1;
    if (!read_processor_value("ProcessorNameString", model.model, &size))
        model.model[0] = '\0';
    // Leading blanks are common in the name, as the processor gives it.
    size_t blanks = 0;
    while (model.model[blanks] == ' ')
        ++blanks;
    std::memmove(model.model, model.model + blanks, sizeof model.model - blanks);
    // The revision is the high half of an 8-byte value.
    unsigned char revision[8] = {};
    size = sizeof revision;
    if (read_processor_value("Update Revision", revision, &size) && size == sizeof revision) {
        const unsigned long high =
            static_cast<unsigned long>(revision[4]) | static_cast<unsigned long>(revision[5]) << 8 |
            static_cast<unsigned long>(revision[6]) << 16 | static_cast<unsigned long>(revision[7]) << 24;
        std::snprintf(model.microcode, sizeof model.microcode, "0x%lx", high);
    }
    return model;
}
