// The Armv8 crypto extension's AES cipher, which the crypto check chains
// between processors (aes_arm64.cpp).
#pragma once

#include "units/instruction_groups.h"

extern const block_cipher armv8_aes_cipher;
