#include "units/clock_chain.h"

bool run_clock_chain()
{
    // 64 dependent additions a turn; the count's decrement and jump run
    // beside them, on the count's register.
    unsigned long sum = 0, count = clock_chain_additions / 64;
    const unsigned long one = 1;
    __asm__ volatile(
        "1:\n\t"
        ".rept 64\n\t"
        "add %[one], %[sum]\n\t"
        ".endr\n\t"
        "dec %[count]\n\t"
        "jnz 1b\n\t"
        : [sum] "+r"(sum), [count] "+r"(count)
        : [one] "r"(one)
        : "cc");
    return true;
}
