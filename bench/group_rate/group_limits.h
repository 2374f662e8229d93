// The pace of each group's main instruction alone, for group_rate: a loop
// of independent instances of it, with operands like its round's, beside
// the group's rounds. Each family's file writes its groups' loops.
#pragma once

// Instances of the instruction in one call of a loop for each count.
enum { limit_batch = 64 };

struct group_pace {
    const char* group;        // as group_rate names it: "scalar bits"
    const char* instruction;  // the one whose pace is the limit: "pdep"
    int per_round;            // its instances in one of the group's rounds
    // count × limit_batch instances, none reading what another wrote but
    // where the instruction itself chains them (adcx on the carry flag).
    void (*run_alone)(unsigned long long count);
};

// The group's pace, found by its name; null where this family has none.
const group_pace* find_group_pace(const char* group);
