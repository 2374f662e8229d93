// Prints sequences as this build's encoder makes them (units/code_sequences.h),
// for this machine's features: to set beside the bytes a run's record keeps.
// Usage: print_code_sequence SEED INDEX INSTRUCTIONS [strict]
// Prints one line, the sequence's bytes in hexadecimal; exits 1 where the
// build makes no code.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "units/code_sequences.h"

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "strict") == 0)) {
        std::fprintf(stderr, "usage: %s SEED INDEX INSTRUCTIONS [strict]\n", argv[0]);
        return 2;
    }
    if (find_sequence_templates().count == 0) {
        std::fprintf(stderr, "print_code_sequence: this build makes no code\n");
        return 1;
    }
    sequence_options options;
    options.instructions = static_cast<int>(std::strtol(argv[3], nullptr, 10));
    options.strict = argc == 5;
    options.features = read_vector_facts().bits;
    const auto sequence = std::make_unique<code_sequence>();
    make_code_sequence(std::strtoull(argv[1], nullptr, 0), std::strtoull(argv[2], nullptr, 0), options, *sequence);
    for (int i = 0; i < sequence->length; ++i)
        std::printf("%02x", sequence->bytes[i]);
    std::printf("\n");
    return 0;
}
