#include "latency_chains.h"

typedef float vector4 __attribute__((vector_size(16)));

// Adding zero and multiplying by one keep the lanes at 1.0, so no link ever
// meets an infinity or a subnormal.
#define EIGHT(op) op op op op op op op op

void run_add_chain(unsigned long long links)
{
    vector4 x = {1.0f, 1.0f, 1.0f, 1.0f};
    const vector4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned long long link = 0; link < links; ++link)
        __asm__ volatile(EIGHT("addps %[z], %[x]\n\t") : [x] "+x"(x) : [z] "x"(zero));
}

void run_mul_chain(unsigned long long links)
{
    vector4 x = {1.0f, 1.0f, 1.0f, 1.0f};
    const vector4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    for (unsigned long long link = 0; link < links; ++link)
        __asm__ volatile(EIGHT("mulps %[o], %[x]\n\t") : [x] "+x"(x) : [o] "x"(one));
}
