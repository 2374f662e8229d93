/*
 * Collects the details of failed checks in fixed arrays during the run and turns them into one
 * record at its end. A worker claims a slot by raising an atomic counter, fills it, then sets the
 * slot's ready flag with release order; write_record reads the flags with acquire order, so it
 * takes no half-written slot. begin_record must come before the workers, as they read `record`
 * without a lock. The room for the text is allocated there too, since write_record may run in a
 * signal handler.
 */
#include "run/record_keeper.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/line_buffer.h"
#include "placement/processor_set.h"
#include "report/standard_error.h"
#include "run/machine_watch.h"

namespace {

// The record of this run, set up by begin_record.
struct {
    bool on;
    bool to_output;
    record_file file;
    record_facts facts;
    char* room;
    size_t size;
    long long started_ms;
    std::atomic<bool> written;
} record = {};

kept_wrong_lane lanes[kept_wrong_lanes];
std::atomic<bool> lane_ready[kept_wrong_lanes];
std::atomic<int> next_lane{0};
std::atomic<unsigned long long> lanes_not_kept{0};

coherence_wrong shared[kept_coherence_wrongs];
long long shared_ms[kept_coherence_wrongs];
std::atomic<bool> shared_ready[kept_coherence_wrongs];
std::atomic<int> next_shared{0};
std::atomic<unsigned long long> shared_not_kept{0};

copy_wrong copies[kept_copy_wrongs];
long long copy_ms[kept_copy_wrongs];
std::atomic<bool> copy_ready[kept_copy_wrongs];
std::atomic<int> next_copy{0};
std::atomic<unsigned long long> copies_not_kept{0};

// A lane's value as a JSON number; NaN and the infinities are none, and
// their bits tell them.
void write_value(char (&text)[float_text_size], value_kind kind, lane_bits bits)
{
    // The 5 bytes include the ending zero.
    if (!write_lane_number(text, kind, bits))
        std::memcpy(text, "null", 5);
}

}  // namespace

record_problem begin_record(const char* path, const record_facts& facts)
{
    record.to_output = std::strcmp(path, "-") == 0;
    if (!record.to_output) {
        // A file that cannot be opened leaves record.on false, so the keeping functions and
        // write_record then do nothing.
        const record_problem problem = open_record_file(path, &record.file);
        if (problem != record_fine)
            return problem;
    }
    // Room for the longest record this run can have: every byte of the
    // command line escaped, every processor and every kept lane.
    size_t size = 4096 + sizeof facts.model * 6;
    // An escaped byte takes up to six characters in JSON (a backslash, u and four hex digits), and
    // 4 more leave space for quotes and separators: an argument of 10 bytes adds 64.
    for (int i = 0; i < facts.argc; ++i)
        size += 6 * std::strlen(facts.argv[i]) + 4;
    size += 640 * (static_cast<size_t>(find_processor_places().count) + 1) + 512 * size_t{kept_wrong_lanes} +
            512 * size_t{kept_coherence_wrongs} + 384 * size_t{kept_copy_wrongs} + 160 * size_t{most_watched_packages} +
            (64 + 16 * size_t{most_sharing_fact_members}) * static_cast<size_t>(facts.sharing_count);
    // A failed allocation does not stop the run: with no room the record's length is 0, and
    // write_record returns false.
    record.room = static_cast<char*>(std::malloc(size));
    record.size = record.room ? size : 0;
    record.facts = facts;
    record.started_ms = read_clock_ms();
    record.on = true;
    return record_fine;
}

void keep_wrong_result(const wrong_result& result, const wrong_lanes& wrong)
{
    if (!record.on)
        return;
    const long long elapsed = read_clock_ms() - record.started_ms;
    // Lanes found wrong but not noted in detail count as not kept: 40 wrong with 4 noted add 36.
    lanes_not_kept.fetch_add(static_cast<unsigned long long>(wrong.count - wrong.noted), std::memory_order_relaxed);
    for (int i = 0; i < wrong.noted; ++i) {
        const int slot = next_lane.fetch_add(1, std::memory_order_relaxed);
        if (slot >= kept_wrong_lanes) {
            // Puts the counter back to the limit, so that a long run of failures cannot make it
            // overflow. Slots below the limit are already given out, so none is claimed twice.
            next_lane.store(kept_wrong_lanes, std::memory_order_relaxed);
            lanes_not_kept.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        const wrong_lane& lane = wrong.lanes[i];
        kept_wrong_lane& kept = lanes[slot];
        kept = {};
        kept.elapsed_ms = elapsed;
        kept.began = result.before;
        kept.checked = result.after;
        kept.kind = result.kind;
        kept.chain = lane.chain;
        kept.lane = lane.lane;
        kept.value_bits = lane.found;
        kept.due_bits = lane.due;
        kept.clock_khz = result.clock_khz;
        kept.has_temperature = result.has_temperature;
        kept.millicelsius = result.millicelsius;
        write_value(kept.value, result.kind, lane.found);
        write_value(kept.due, result.kind, lane.due);
        // Must stay last: release order makes the fields above visible to a write_record that sees
        // the flag.
        lane_ready[slot].store(true, std::memory_order_release);
    }
}

void keep_coherence_wrong(const coherence_wrong& wrong)
{
    if (!record.on)
        return;
    const int slot = next_shared.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kept_coherence_wrongs) {
        next_shared.store(kept_coherence_wrongs, std::memory_order_relaxed);
        shared_not_kept.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    shared[slot] = wrong;
    shared_ms[slot] = read_clock_ms() - record.started_ms;
    // The time too must be stored before the flag, since write_record hands on both arrays up to
    // the same count.
    shared_ready[slot].store(true, std::memory_order_release);
}

void keep_copy_wrong(const copy_wrong& wrong)
{
    if (!record.on)
        return;
    const int slot = next_copy.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kept_copy_wrongs) {
        next_copy.store(kept_copy_wrongs, std::memory_order_relaxed);
        copies_not_kept.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    copies[slot] = wrong;
    copy_ms[slot] = read_clock_ms() - record.started_ms;
    copy_ready[slot].store(true, std::memory_order_release);
}

// `end` comes by value with the caller's totals, and the kept details are added to it here. A
// second caller gets true at once, without waiting for the first to finish writing.
bool write_record(record_end end)
{
    // Once: the end of the run and a stop may come together.
    if (!record.on || record.written.exchange(true))
        return true;
    // The lanes kept so far, up to the first one still being written.
    int count = 0;
    // Slots are claimed in order but may be finished in another: with 0, 1 and 3 ready and 2 not,
    // the count is 2 and slot 3 stays out of the record.
    while (count < kept_wrong_lanes && lane_ready[count].load(std::memory_order_acquire))
        ++count;
    end.lanes = lanes;
    end.lane_count = count;
    end.lanes_not_kept = lanes_not_kept.load(std::memory_order_relaxed);
    int kept = 0;
    while (kept < kept_coherence_wrongs && shared_ready[kept].load(std::memory_order_acquire))
        ++kept;
    end.shared = shared;
    end.shared_ms = shared_ms;
    end.shared_count = kept;
    end.shared_not_kept = shared_not_kept.load(std::memory_order_relaxed);
    int copied = 0;
    while (copied < kept_copy_wrongs && copy_ready[copied].load(std::memory_order_acquire))
        ++copied;
    end.copies = copies;
    end.copy_ms = copy_ms;
    end.copy_count = copied;
    end.copies_not_kept = copies_not_kept.load(std::memory_order_relaxed);
    const size_t length = record.room ? format_record(record.room, record.size, record.facts, end) : 0;
    if (record.to_output) {
        write_output(record.room, length);
        return length > 0;
    }
    if (length > 0 && finish_record_file(record.file, record.room, length))
        return true;
    char room[320];
    line_buffer line = start_line(room, sizeof room);
    append(line, "vecload: the record could not be written to ");
    append_quoted(line, record.file.path);
    write_run_line(room, end_line(line));
    return false;
}
