// The portable build's groups: the plain ones, whatever the compiler gives
// for each operation on this processor. It has no crypto instructions to
// check, and knows no models apart.
#include "units/instruction_groups.h"
#include "units/plain_groups.h"

namespace {

const instruction_group groups[] = {
    {.name = "integer", .check = group_scalar, .run_round = run_plain_integer_round},
    {.name = "plain", .check = group_fpu, .run_round = run_plain_fpu_round},
    {.name = "plain", .check = group_convert, .run_round = run_plain_convert_round},
};

}  // namespace

group_table find_instruction_groups()
{
    return {groups, static_cast<int>(sizeof groups / sizeof groups[0])};
}

std::uint64_t read_model_signature()
{
    return 0;
}
