#include "placement/processor_presence.h"

#include <atomic>
#include <cstdlib>

#include "common/aligned_room.h"
#include "placement/processor_set.h"
#include "placement/worker_binding.h"

namespace {

// One processor's log, written by the watch alone under a sequence number
// that is odd while it writes, so that a reader takes it whole.
struct presence_room {
    std::atomic<unsigned> sequence;
    std::atomic<int> last;
    std::atomic<long long> since_ms;
    std::atomic<long long> first_offline_ms;
    std::atomic<long long> offline_ms;
    std::atomic<long long> times;
};

presence_room* rooms = nullptr;
processor_number* processors = nullptr;
presence_facts* facts = nullptr;
int room_count = 0;
long long next_reading_ms = 0;

void write_log(presence_room& room, const presence_log& log)
{
    const unsigned sequence = room.sequence.load(std::memory_order_relaxed);
    room.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    room.last.store(log.last, std::memory_order_relaxed);
    room.since_ms.store(log.since_ms, std::memory_order_relaxed);
    room.first_offline_ms.store(log.first_offline_ms, std::memory_order_relaxed);
    room.offline_ms.store(log.offline_ms, std::memory_order_relaxed);
    room.times.store(log.times, std::memory_order_relaxed);
    room.sequence.store(sequence + 2, std::memory_order_release);
}

}  // namespace

void begin_presence_watch()
{
    const processor_places set = find_processor_places();
    if (set.count == 0)
        return;
    const auto count = static_cast<size_t>(set.count);
    rooms = make_aligned_array<presence_room>(count);
    processors = static_cast<processor_number*>(std::calloc(count, sizeof(processor_number)));
    facts = static_cast<presence_facts*>(std::calloc(count, sizeof(presence_facts)));
    if (!rooms || !processors || !facts)
        return;
    for (int i = 0; i < set.count; ++i) {
        processors[i] = set.places[i].processor;
        rooms[i].last.store(presence_unknown, std::memory_order_relaxed);
    }
    room_count = set.count;
}

void watch_presence(long long now_ms)
{
    if (room_count == 0 || now_ms < next_reading_ms)
        return;
    next_reading_ms = now_ms + presence_interval_ms;
    read_presence_facts(processors, room_count, facts);
    // The affinity of this thread tells of the processors its mask holds:
    // its own where it is bound to one, else all of the set.
    const processor_number bound = find_bound_processor();
    for (int i = 0; i < room_count; ++i) {
        const bool held =
            bound.number < 0 || (bound.number == processors[i].number && bound.group == processors[i].group);
        const presence_log log = read_presence_log(i);
        const presence_log noted = note_presence(log, judge_presence(facts[i], held), now_ms);
        if (noted.last != log.last)
            write_log(rooms[i], noted);
    }
}

presence_log read_presence_log(int position)
{
    presence_log log;
    if (position < 0 || position >= room_count)
        return log;
    const presence_room& room = rooms[position];
    // A stop may come while the watch writes, on its own thread: a few tries
    // at most, then the log as it is.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const unsigned before = room.sequence.load(std::memory_order_acquire);
        log.last = static_cast<presence>(room.last.load(std::memory_order_relaxed));
        log.since_ms = room.since_ms.load(std::memory_order_relaxed);
        log.first_offline_ms = room.first_offline_ms.load(std::memory_order_relaxed);
        log.offline_ms = room.offline_ms.load(std::memory_order_relaxed);
        log.times = room.times.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before % 2 == 0 && room.sequence.load(std::memory_order_relaxed) == before)
            break;
    }
    return log;
}
