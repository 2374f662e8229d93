// The processor's name and each processor's microcode revision, from the
// registry; Windows tells no PPIN without a driver.
#include "system/platform.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

// A value of processor `index`'s key in the registry, where the system
// keeps its name and the microcode's revision.
static bool read_processor_value(const char* name, void* value, DWORD* size, int index = 0)
{
    char path[64];
    std::snprintf(path, sizeof path, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\%d", index);
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const bool read = RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(value), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return read;
}

// The revision is the high half of an 8-byte value.
static void read_microcode(int index, char* text, size_t size)
{
    unsigned char revision[8] = {};
    DWORD got = sizeof revision;
    if (!read_processor_value("Update Revision", revision, &got, index) || got != sizeof revision)
        return;
    const unsigned long high = static_cast<unsigned long>(revision[4]) | static_cast<unsigned long>(revision[5]) << 8 |
                               static_cast<unsigned long>(revision[6]) << 16 |
                               static_cast<unsigned long>(revision[7]) << 24;
    std::snprintf(text, size, "0x%lx", high);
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
    read_microcode(0, model.microcode, sizeof model.microcode);
    return model;
}

// The registry numbers the processors of every group one after another,
// so a processor's key is known in the first group alone.
processor_identity read_processor_identity(processor_number processor)
{
    processor_identity identity = {};
    if (processor.number >= 0 && processor.group <= 0)
        read_microcode(processor.number, identity.microcode, sizeof identity.microcode);
    return identity;
}
