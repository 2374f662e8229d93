#include "arguments.h"

#include <cstring>

launch_arguments read_arguments(int argc, const char* const* argv)
{
    static const char full[] = "--full";
    launch_arguments arguments = {nullptr, false, nullptr, false};
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        const bool is_full = std::strncmp(argument, full, sizeof full - 1) == 0 &&
                             (argument[sizeof full - 1] == '\0' || argument[sizeof full - 1] == '=');
        if (!is_full) {
            if (arguments.count == nullptr)
                arguments.count = argument;
            continue;
        }
        arguments.full_twice = arguments.full_twice || arguments.full;
        arguments.full = true;
        arguments.unit = argument[sizeof full - 1] == '=' ? argument + sizeof full : nullptr;
    }
    return arguments;
}
