// The agreed values' vote: a group whose values no construction makes exact
// (the x87 transcendentals) is checked against the values its processor
// model gave at the launch, made on one of the model's processors, checked
// on a second and, where those differ, settled by a third. The groups'
// check (checks/group_check.h) takes a slice of them beside its rounds.
#pragma once

#include <atomic>
#include <cstdint>

#include "checks/check_row.h"
#include "units/instruction_groups.h"

enum { most_models = 8, launch_faults = 8 };

// The agreed values a turn checks at once: a round's room of them.
constexpr int agreed_slice = int{round_values} / int{value_words};

// What a model's processors gave for one of its agreed values: alike; or
// unalike, and the odd one as a third that gave the other's value settles
// it (the first, whose values the model's became, or the second, which
// checked them); or unalike with no third to agree with either, where
// neither can be blamed.
enum agreed_settling : int { agreed_alike, agreed_first_odd, agreed_second_odd, agreed_unsettled };

// A processor model's agreed values: made on one of its processors and
// checked on another at the launch (on a third where those two differ).
struct agreed_model {
    std::uint64_t signature;
    std::uint64_t* values;     // value_words each
    unsigned char* unsettled;  // one an input: its two processors differed and no third settled it
    int made_on, checked_on;   // the set's positions; -1: none
};

// What the launch found of an agreed value: the model's two processors
// that gave it unalike, their first words that differ, and which was odd.
struct launch_fault {
    int index;
    int first, second;  // the set's positions
    agreed_settling settling;
    std::uint64_t first_word, second_word;
};

// A group's agreed values as the launch made them, each model's, and what
// was checked of them since.
struct agreed_plan {
    const instruction_group* group;  // null: none
    int* model_of;                   // each set position's model; one position where the system tells none
    agreed_model models[most_models];
    int model_count;
    launch_fault faults[launch_faults];
    int fault_count;
    std::atomic<bool> faults_told;
    std::atomic<unsigned long long> checks;
};

// Makes each model's values of `group`, bound to its processors in turn;
// false where there was no room for them.
bool plan_agreed(agreed_plan& plan, const instruction_group& group);

// The launch's findings, told once by the first worker to take a turn.
void tell_launch_faults(agreed_plan& plan, check_worker& worker, const char* lead, const record_part* part);

// A slice of the values from input `*next` on this processor, against its
// model's, `*next` moved on past it; `lead` begins its finding's line.
// Returns the slice's first input where one was wrong, else -1.
int take_agreed_slice(agreed_plan& plan, round_room& room, int* next, check_worker& worker, const char* lead,
                      const record_part* part);

// The slice from input `from` again where the worker is: 1 where a value
// was wrong again, 0 where all held, -1 where its processor's model is not
// known.
int retest_agreed_slice(const agreed_plan& plan, round_room& room, int from);

// `"agreed":{...}` for the check's part of the record: the group, its
// values, their checks and each model's processors.
void append_agreed(const agreed_plan& plan, line_buffer& line);

// From the first's, the second's and a third's (null: none) words of the
// value, value_words each.
agreed_settling settle_agreed_value(const std::uint64_t* first, const std::uint64_t* second,
                                    const std::uint64_t* third);

// The finding the launch tells of agreed value `index` of `group`, which
// `first` and `second` gave unalike (`first_word` and `second_word`, their
// first words that differ), as `settling` found it: the odd one's value
// against the other's, found on it and blamed on it; or, unsettled,
// "processor <second>, gave another than processor <first>", naming both and
// charging neither.
finding describe_agreed_disagreement(const char* lead, const instruction_group& group, int index,
                                     agreed_settling settling, std::uint64_t first_word, std::uint64_t second_word,
                                     processor_number first, processor_number second);
