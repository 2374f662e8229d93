#include "placement/worker_binding.h"

#include <atomic>
#include <cstdlib>

#include "common/line_buffer.h"
#include "placement/pin_plan.h"
#include "placement/presence_plan.h"
#include "placement/processor_set.h"
#include "report/processor_names.h"
#include "system/standard_error.h"

namespace {

// The processor of each worker under --pin, set before any starts.
processor_number* pins = nullptr;
int pin_count = 0;
std::atomic<int> next_pin{0};

// The processor bind_worker bound the calling thread to.
thread_local processor_number bound_to = {-1, -1};

// The processors of the set in the group of `processor` (on Windows a
// thread is bound within one group), into `room` of the set's count.
int list_group_processors(const processor_places& set, processor_number processor, processor_number* room)
{
    int count = 0;
    for (int i = 0; i < set.count; ++i)
        if (set.places[i].processor.group == processor.group)
            room[count++] = set.places[i].processor;
    return count;
}

// Binds the calling worker to the set's processors in the group of
// `processor`; false where none of them is online.
bool bind_to_set(const processor_places& set, processor_number processor)
{
    auto* room = static_cast<processor_number*>(std::calloc(static_cast<size_t>(set.count), sizeof(processor_number)));
    const bool bound = room && bind_thread_to(room, list_group_processors(set, processor, room));
    std::free(room);
    return bound;
}

// What the calling thread's affinity, as the kernel reports it, holds of
// the set and beyond it.
binding_facts read_binding_facts(const processor_places& set)
{
    binding_facts facts = {};
    facts.bound = bound_to.number >= 0;
    thread_binding binding = {};
    facts.read = read_thread_binding(&binding);
    facts.holds_own = facts.read && facts.bound && holds_processor(binding, bound_to);
    for (int number = 0; facts.read && number < 1024; ++number) {
        if ((binding.words[number / 64] >> (number % 64) & 1) == 0)
            continue;
        if (find_processor_position({binding.group, number}) == set.count)
            facts.holds_outside = true;
        else if (!facts.holds_own || number != bound_to.number)
            facts.holds_other = true;
    }
    return facts;
}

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
    bound_to = processor;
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

processor_number find_bound_processor()
{
    return bound_to;
}

bool keep_worker_in_set()
{
    const processor_places set = find_processor_places();
    if (set.count == 0)
        return false;
    binding_facts facts = read_binding_facts(set);
    facts.own = presence_online;
    if (facts.bound && (!facts.holds_own || facts.holds_other || facts.holds_outside)) {
        presence_facts told;
        read_presence_facts(&bound_to, 1, &told);
        facts.own = judge_presence(told, true);
    }
    const binding_move move = choose_binding_move(facts);
    if (move.bind == bind_own && pin_thread(bound_to))
        return false;
    // Its processor went offline since it was read, or no processor of the
    // set is online: it waits, within the set where it can be.
    const bool bound = move.bind == bind_none || bind_to_set(set, facts.bound ? bound_to : set.places[0].processor);
    return move.wait || move.bind == bind_own || !bound;
}
