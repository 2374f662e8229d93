// The Armv8 crypto extension's SHA-256 (sha256_arm64.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_armv8_sha256_round(round_room& room, round_fault* fault);
