// The 64-bit ARM groups: the plain ones, as the compiler writes them for
// this processor (mul, umulh, udiv, ror, clz; fdiv, fsqrt; scvtf, fcvtzs,
// fcvt). Every core of a model gives the same values of them, and the
// processor's model is not read here.
#include "units/group_rounds.h"

namespace {

const instruction_group groups[] = {
    {.name = "integer", .check = group_scalar, .run_round = run_plain_integer_round},
    {.name = "fp", .check = group_fpu, .run_round = run_plain_fpu_round},
    {.name = "fp", .check = group_convert, .run_round = run_plain_convert_round},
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
