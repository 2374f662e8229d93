/*
 * Builds a finding in one pass: the head takes the lead and processors, then a single wrong value
 * gathers its fields in turn before it is noted.
 */
#include "checks/round_finding.h"

namespace {

void add_operand(wrong_value& value, const char* key, const char* before, std::uint64_t word, bool attached)
{
    // The number field is signed, so a word with its top bit set goes in negative,
    // 0xffffffffffffffff as -1, with its 64 bits unchanged.
    add_field(value, {.key = key,
                      .before = before,
                      .form = field_word,
                      .number = static_cast<long long>(word),
                      .attached = attached});
}

}  // namespace

finding describe_round_fault(const char* lead, const char* group, const round_fault& fault, processor_number before,
                             processor_number after)
{
    finding found = {};
    found.head.lead = lead;
    found.head.before = before;
    found.head.after = after;
    found.head.blamed = after;
    wrong_value value = {};
    value.form = value_word;
    value.found = fault.found;
    value.due = fault.due;
    add_field(value, {.key = "group", .before = "", .form = field_text, .text = group});
    add_field(value,
              {.key = "instruction", .before = " ", .form = field_text, .text = fault.instruction, .attached = true});
    // With a count of 0 neither operand is read, with 1 only the first; past 2 the rest go
    // unnamed.
    if (fault.operand_count > 0)
        add_operand(value, "operand", " of ", fault.operands[0], true);
    if (fault.operand_count > 1)
        add_operand(value, "second_operand", "", fault.operands[1], false);
    add_field(value, {.key = "made_on", .number = before.number});
    note_wrong_value(found, value);
    // Set after the noting, so the fault's own tally stands whatever the noting left in count.
    found.count = fault.wrong;
    return found;
}
