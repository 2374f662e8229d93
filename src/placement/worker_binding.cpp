/*
 * Lays out a processor for each worker up front, then lets each starting worker claim the next
 * entry through a shared atomic counter. The plan itself is plain data read without a lock, so
 * plan_worker_pins has to finish before the workers start.
 */
#include "placement/worker_binding.h"

#include <atomic>
#include <cstdlib>

#include "common/line_buffer.h"
#include "placement/pin_plan.h"
#include "placement/processor_set.h"
#include "report/processor_names.h"
#include "report/standard_error.h"

namespace {

// The processor of each worker under --pin, set before any starts.
processor_number* pins = nullptr;
int pin_count = 0;
std::atomic<int> next_pin{0};

}  // namespace

void plan_worker_pins(int workers)
{
    const processor_places set = find_processor_places();
    if (set.count == 0 || workers <= 0)
        return;
    auto* usable =
        static_cast<processor_number*>(std::calloc(static_cast<size_t>(set.count), sizeof(processor_number)));
    auto* plan = static_cast<processor_number*>(std::calloc(static_cast<size_t>(workers), sizeof(processor_number)));
    if (usable && plan) {
        for (int i = 0; i < set.count; ++i)
            usable[i] = set.places[i].processor;
        plan_pins(usable, set.count, workers, plan);
        // The plan stays allocated from here on, as workers read it whenever they start.
        pins = plan;
        pin_count = workers;
    } else {
        // One of the two allocations failed; pins stays null, so bind_next_worker returns -1 and
        // binds nothing.
        std::free(plan);
    }
    std::free(usable);
}

void bind_worker(processor_number processor)
{
    if (pin_thread(processor))
        return;
    char room[160];
    line_buffer line = start_line(room, sizeof room);
    append(line, "vecload: a worker could not be bound to ");
    append_processor_name(line, processor, find_processor_places());
    write_run_line(room, end_line(line));
}

int bind_next_worker()
{
    if (!pins)
        return -1;
    // Relaxed order is enough, since the counter only has to give each caller a different number.
    const int worker = next_pin.fetch_add(1, std::memory_order_relaxed);
    if (worker < pin_count)
        bind_worker(pins[worker]);
    return worker;
}
