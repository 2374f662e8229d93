// A round's finding: the one place a group's first wrong result
// (round_fault, as the units note it) becomes the finding's wrong value,
// whichever check's round it was (the groups, their agreed values, the
// crypto check's chains).
#pragma once

#include "report/finding.h"
#include "units/instruction_groups.h"

// The finding of a round that found `fault` in `group`, begun on `before`
// (made_on in the record) and found on `after`, which it blames.
finding describe_round_fault(const char* lead, const char* group, const round_fault& fault, processor_number before,
                             processor_number after);
