#include "run/metrics_keeper.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "placement/processor_set.h"
#include "run/machine_watch.h"

namespace {

// The watch's writes and the last one, each with its own room and
// temporary file: a stop may come in the middle of the watch's.
struct metrics_room {
    char* temporary;  // beside the file, of this run's own: the collector reads only the files that end in ".prom"
    char* text;
};

struct {
    const char* path;
    record_file file;  // a file replaced whole, or a pipe, a device or a socket written into
    metrics_room watch, last;
    size_t size;
    std::atomic<bool> ended;
} metrics = {};

// The last write's temporary name beside the watch's: "x.prom.123.tmp"
// gives "x.prom.123.last.tmp".
char* name_last_temporary(const char* temporary)
{
    const size_t stem = std::strlen(temporary) - std::strlen(".tmp");
    const size_t size = stem + sizeof ".last.tmp";
    char* name = static_cast<char*>(std::malloc(size));
    if (name)
        std::snprintf(name, size, "%.*s.last.tmp", static_cast<int>(stem), temporary);
    return name;
}

}  // namespace

record_problem begin_metrics(const char* path, const char* const* check_names, int* error)
{
    const record_problem problem = open_record_file(path, &metrics.file);
    *error = metrics.file.error;
    if (problem != record_fine)
        return problem;
    metrics.path = path;
    metrics.size = size_metrics(find_processor_places().count, most_watched_packages, check_names);
    metrics.watch.text = static_cast<char*>(std::malloc(metrics.size));
    metrics.last.text = static_cast<char*>(std::malloc(metrics.size));
    if (metrics.file.temporary == nullptr)
        return record_fine;
    metrics.watch.temporary = metrics.file.temporary;
    metrics.last.temporary = name_last_temporary(metrics.file.temporary);
    // Written once empty, so that a file that cannot be replaced is found
    // before the run.
    if (finish_record_file(metrics.file, "", 0))
        return record_fine;
    *error = metrics.file.error;
    metrics.path = nullptr;
    return record_folder_closed;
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
    if (room.text == nullptr || (metrics.file.target != nullptr && room.temporary == nullptr))
        return false;
    const size_t length = format_metrics(room.text, metrics.size, reading);
    if (metrics.file.target == nullptr)
        return write_into_file(metrics.file, room.text, length);
    return replace_file(metrics.file.target, room.temporary, room.text, length);
}

const char* find_metrics_path()
{
    return metrics.path;
}
