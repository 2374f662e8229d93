#include "report/processor_verdict.h"

const char* const verdict_words[verdict_count] = {"passed", "failed", "not screened", "unsettled"};

bool went_offline(const processor_count& count)
{
    return count.offline_times > 0;
}

processor_verdict judge_processor(const processor_count& count)
{
    // A failure is a verdict whatever came after: the processor computed wrong.
    if (count.failed > 0)
        return verdict_failed;
    // Nor may it pass where it may have been the one that computed wrong.
    if (count.unsettled > 0)
        return verdict_unsettled;
    if (count.checks == 0 || went_offline(count))
        return verdict_not_screened;
    return verdict_passed;
}

unsigned long long sum_retests(const processor_count& count)
{
    return sum_by_check(count.retests);
}

unsigned long long sum_retests_failed(const processor_count& count)
{
    return sum_by_check(count.retests_failed);
}

int find_reproduction(const processor_count& count)
{
    if (sum_retests(count) == 0)
        return -1;
    return sum_retests_failed(count) > 0 ? 1 : 0;
}

long long find_screened_ms(const processor_count& count)
{
    return count.first_check_ms > 0 && count.last_check_ms >= count.first_check_ms
               ? count.last_check_ms - count.first_check_ms
               : 0;
}
