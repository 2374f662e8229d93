#include "units/clock_chain.h"

bool run_clock_chain()
{
    // Portable code cannot know what an addition costs in cycles.
    return false;
}
