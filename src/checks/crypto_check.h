// The crypto check: the crypto instructions' groups in turn (the
// carry-less product, SHA-256's rounds, CRC32), each round against the
// plain algorithm; and a chain of AES blocks that each worker encrypts and
// decrypts on its processor and then leaves for another worker, which
// decrypts it on its own, so that a fault that undoes itself on one
// processor shows on the other. Where the chain comes back wrong, the plain
// cipher tells whose it was: the processor that encrypted it, or the one
// that decrypted it.
#pragma once

#include "checks/check_row.h"

extern const check_row crypto_row;
extern const record_part crypto_part;
