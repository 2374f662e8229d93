#include "run/metrics_keeper.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "placement/processor_set.h"
#include "run/machine_watch.h"
#include "system/platform.h"

namespace {

// The watch's writes and the last one, each with its own room and
// temporary file: a stop may come in the middle of the watch's.
struct metrics_room {
    char* temporary;  // the path and ".tmp": the collector reads only the files that end in ".prom"
    char* text;
};

struct {
    const char* path;
    metrics_room watch, last;
    size_t size;
    std::atomic<bool> ended;
} metrics = {};

bool make_room(metrics_room& room, const char* path, const char* ending)
{
    const size_t length = std::strlen(path), more = std::strlen(ending) + 1;
    room.temporary = static_cast<char*>(std::malloc(length + more));
    room.text = static_cast<char*>(std::malloc(metrics.size));
    if (!room.temporary || !room.text)
        return false;
    std::memcpy(room.temporary, path, length);
    std::memcpy(room.temporary + length, ending, more);
    return true;
}

}  // namespace

bool begin_metrics(const char* path)
{
    metrics.size = size_metrics(find_processor_places().count, most_watched_packages);
    if (!make_room(metrics.watch, path, ".tmp") || !make_room(metrics.last, path, ".last.tmp"))
        return false;
    metrics.path = path;
    // Written once empty, so that a file that cannot be is found before the run.
    return replace_file(path, metrics.watch.temporary, "", 0);
}

bool keeps_metrics()
{
    return metrics.path != nullptr;
}

bool write_metrics(const metrics_reading& reading)
{
    if (!keeps_metrics())
        return true;
    // Once the run has ended, its last figures stay.
    if (reading.running && metrics.ended.load())
        return true;
    if (!reading.running && metrics.ended.exchange(true))
        return true;
    metrics_room& room = reading.running ? metrics.watch : metrics.last;
    const size_t length = format_metrics(room.text, metrics.size, reading);
    return replace_file(metrics.path, room.temporary, room.text, length);
}

const char* find_metrics_path()
{
    return metrics.path;
}
