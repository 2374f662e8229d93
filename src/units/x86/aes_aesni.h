// AES-NI's cipher, which the crypto check chains between processors (aes_aesni.cpp).
#pragma once

#include "units/instruction_groups.h"

extern const block_cipher aesni_cipher;
