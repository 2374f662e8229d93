#include "main/worker_count.h"

#include <algorithm>
#include <climits>

#include "common/blank.h"

int convert_count(const char* text)
{
    while (is_blank(*text))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    // Accumulate towards the sign's limit and stop there, so an argument of
    // any length converts without overflow.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value >= limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

int settle_worker_count(const char* argument, int processors)
{
    if (processors < 1)
        processors = 1;
    long long workers = argument ? convert_count(argument) : processors;
    // The lower bound first, then the upper one.
    if (workers < 1)
        workers = 1;
    if (workers > 16LL * processors)
        workers = 16LL * processors;
    return static_cast<int>(std::min<long long>(workers, INT_MAX));
}
