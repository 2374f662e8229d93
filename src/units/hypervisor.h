// Whether vecload runs under a hypervisor, as the processor tells it: the
// record's machine says so. Each family's folder asks its processor
// (units/<family>/hypervisor_<family>.cpp).
#pragma once

// Whether the processor says it runs under a hypervisor, and the signature
// the hypervisor gives of itself ("KVMKVMKVM", "Microsoft Hv"; "" where it
// gives none). `known` is false where the family has no way to tell (64-bit
// ARM from user space, the portable build).
struct hypervisor_facts {
    bool known;
    bool present;
    char signature[13];
};
hypervisor_facts read_hypervisor();
