#include "main/load_share.h"

// A decimal number with digits on both sides of its point, if it has one, and
// no more than nine before it; where it ends is left in *end.
static bool read_decimal(const char* text, double* value, const char** end, bool* fraction)
{
    double number = 0;
    const char* at = text;
    for (; *at >= '0' && *at <= '9'; ++at)
        number = number * 10 + (*at - '0');
    if (at == text || at - text > 9)
        return false;
    *fraction = *at == '.';
    if (*fraction) {
        const char* digits = ++at;
        double scale = 1;
        for (; *at >= '0' && *at <= '9' && at - digits < 9; ++at) {
            scale /= 10;
            number += (*at - '0') * scale;
        }
        if (at == digits)
            return false;
    }
    *value = number;
    *end = at;
    return true;
}

bool read_load(const char* text, load_request* request)
{
    double value = 0;
    const char* end = nullptr;
    bool fraction = false;
    if (!read_decimal(text, &value, &end, &fraction) || value <= 0)
        return false;
    if (end[0] == '%' && end[1] == '\0' && value <= 100) {
        *request = {true, value / 100};
        return true;
    }
    if (end[0] == 'm' && end[1] == '\0' && !fraction) {
        *request = {false, value / 1000};
        return true;
    }
    if (end[0] != '\0')
        return false;
    *request = {false, value};
    return true;
}

worker_load settle_worker_load(const load_request& request, const usable_cpus& usable, int workers)
{
    // A CPU count that only rounding sets above the limit is the limit.
    const double slack = 1e-9;
    double total = request.of_usable ? request.value * usable.cpus : request.value;
    if (total > usable.cpus * (1 + slack))
        return {load_above_usable, total, 0};
    if (workers < 1 || total > workers * (1 + slack))
        return {load_above_workers, total, 0};
    if (total > workers)
        total = workers;
    if (usable.quota && total < workers && total > usable.cpus * (1 - quota_margin))
        total = usable.cpus * (1 - quota_margin);
    return {load_ok, total, total / workers};
}
