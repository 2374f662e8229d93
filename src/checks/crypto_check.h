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

extern const record_part crypto_part;

// A chain that came back wrong, as the worker that decrypted it saw it:
// the cipher text it was left, the plain cipher's of the same seed, the
// plain text and what the decryption gave back, `bytes` each (a multiple
// of 8); the processor that encrypted it, and the one that decrypted it.
struct wrong_chain {
    const char* cipher;  // the cipher's group: "aes"
    std::uint64_t seed;
    const std::uint8_t* cipher_text;
    const std::uint8_t* due;
    const std::uint8_t* plain;
    const std::uint8_t* back;
    int bytes;
    processor_number made_on;
    processor_number found_on;
};

// Its finding: where the cipher text is not the plain cipher's, its first
// wrong word, "encrypted" on `made_on` and blamed there, which the line
// names first ("processor 3 (...), decrypted on processor 7 (...)"); else
// the decryption's, found and blamed on `found_on`.
finding describe_wrong_chain(const wrong_chain& chain);
