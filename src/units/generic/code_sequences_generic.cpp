// The portable build makes no machine code: it has no templates, so the
// sequences check is refused with the reason and `all` leaves it out.
#include <cstdio>

#include "units/code_sequences.h"

template_table find_sequence_templates()
{
    return {nullptr, 0};
}

void make_code_sequence(std::uint64_t, std::uint64_t, const sequence_options&, code_sequence& sequence)
{
    sequence.length = sequence.entry = sequence.landing = sequence.instruction_count = 0;
}

void make_sequence_snapshot(std::uint64_t, std::uint64_t, sequence_state& state)
{
    state = {};
}

int count_state_words()
{
    return 0;
}

void name_state_word(int word, char* name, std::size_t size)
{
    std::snprintf(name, size, "word %d", word);
}

void enter_code_sequence(const void*, sequence_frame*) {}
