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
        __asm__ volatile(EIGHT("fadd %[x].4s, %[z].4s, %[x].4s\n\t") : [x] "+w"(x) : [z] "w"(zero));
}

void run_mul_chain(unsigned long long links)
{
    vector4 x = {1.0f, 1.0f, 1.0f, 1.0f};
    const vector4 one = {1.0f, 1.0f, 1.0f, 1.0f};
    for (unsigned long long link = 0; link < links; ++link)
        __asm__ volatile(EIGHT("fmul %[x].4s, %[o].4s, %[x].4s\n\t") : [x] "+w"(x) : [o] "w"(one));
}
