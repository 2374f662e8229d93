#include "units/hypervisor.h"

#include <cpuid.h>

// CPUID 1's bit 31 of ECX, which real processors leave clear; the
// hypervisor's leaf 0x40000000 then holds its vendor's twelve letters in
// EBX, ECX and EDX.
hypervisor_facts read_hypervisor()
{
    hypervisor_facts facts = {};
    facts.known = true;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & 1u << 31) == 0)
        return facts;
    facts.present = true;
    __cpuid(0x40000000u, eax, ebx, ecx, edx);
    const unsigned words[3] = {ebx, ecx, edx};
    int length = 0;
    for (const unsigned word : words)
        for (int byte = 0; byte < 4; ++byte) {
            const char letter = static_cast<char>(word >> (8 * byte) & 0xff);
            if (letter >= ' ' && letter <= '~')
                facts.signature[length++] = letter;
        }
    // Some pad their twelve letters with blanks ("bhyve bhyve ").
    while (length > 0 && facts.signature[length - 1] == ' ')
        --length;
    facts.signature[length] = '\0';
    return facts;
}
