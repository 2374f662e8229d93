/*
 * Deals processors out in turn: of 4, worker 5 gets usable[1].
 */
#include "placement/pin_plan.h"

void plan_pins(const processor_number* usable, int count, int workers, processor_number* plan)
{
    for (int worker = 0; worker < workers; ++worker)
        plan[worker] = usable[worker % count];
}
