// The SHA extensions' SHA-256 (sha256_shani.cpp).
#pragma once

#include "units/instruction_groups.h"

long long run_shani_round(round_room& room, round_fault* fault);
