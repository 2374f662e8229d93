// A finding: a check that found a wrong result, told the same way whatever
// the check. Each check names what it found by fields of its own (a lane's
// chain and lane, a shared line and slot, a copy's way, level and offset),
// and the one formatter here writes the line, and the record each value,
// from those fields alone. Pure, so that tests can give it any case.
#pragma once

#include <cstddef>

#include "common/lane_bits.h"
#include "common/line_buffer.h"
#include "common/number_text.h"
#include "report/processor_reading.h"
#include "stretch/value_kinds.h"
#include "system/platform.h"

// What a field holds: a number, a text, a processor (the set's position;
// -1 where none is known), or a 64-bit word (an operand's bits: "0x..." in
// the line, and as a string in the record, which JSON's numbers cannot hold).
enum field_form : int { field_number, field_text, field_processor, field_word };

// One named field of a wrong value. A field with no key is the line's
// alone; one with no `before` is the record's alone.
struct finding_field {
    const char* key = nullptr;     // its name in the record
    const char* before = nullptr;  // the line's words before its value: "chain ", "level "
    const char* after = nullptr;   // and after it: " way", " buffer"; null: none
    field_form form = field_number;
    long long number = 0;        // field_number, field_processor, field_word
    const char* text = nullptr;  // field_text
    bool attached = false;       // the line writes it after the field before with no comma
};

// How a value found and its value due are written: as a lane of the
// finding's kind ("5952211.5 (0x4ab5a5a7)"), as a 64-bit word in
// hexadecimal, or as a count.
enum value_form : int { value_lane, value_word, value_count };

enum { most_finding_fields = 6, noted_wrong_values = 16, listed_wrong_values = 4 };

// One wrong value: where it was, what was found and what was due.
struct wrong_value {
    finding_field fields[most_finding_fields] = {};
    int field_count = 0;
    value_form form = value_word;
    lane_bits found = 0;
    lane_bits due = 0;
};

// What a finding tells beside its values: where it ran, how its line reads, and the
// machine then.
struct finding_head {
    const char* lead = nullptr;  // the line's words before a value's fields: "double ", "copy, "; null: none
    bool lead_each = false;      // before every value the line lists, not the first alone
    const char* counted =
        nullptr;  // what the line counts past those it lists ("lane": "2 more lanes wrong"); null: not told
    value_kind kind = kind_count;        // of a value_lane
    processor_number before = {-1, -1};  // where the check began
    processor_number after = {-1, -1};   // and where it was found
    // The processor that computed wrong, which the finding is charged to:
    // where it was found, unless the check knows better (the one that
    // encrypted a chain another decrypted). Where `unsettled`, no check can
    // tell which of `before` and `after` it was: both are named, neither charged.
    processor_number blamed = {-1, -1};
    bool unsettled = false;
    const char* then = nullptr;    // the line's words between the two, where they differ; null: ", then "
    unsigned failed_checks = 0;    // since the worker's last line, this one included; 0 for its first line
    long long clock_khz = 0;       // of the processor it was found on, as last measured there; 0: unknown
    bool has_temperature = false;  // and the temperature of its package (or the machine's) then
    long long millicelsius = 0;
};

struct finding {
    finding_head head;
    wrong_value values[noted_wrong_values] = {};  // the first found
    int noted = 0;                                // how many `values` holds
    long long count = 0;                          // how many were wrong in all
};

// Adds a field to `value`, where there is room.
void add_field(wrong_value& value, const finding_field& field);

// Notes a wrong value in `found`: kept among the first, counted always.
void note_wrong_value(finding& found, const wrong_value& value);

// The line, newline included, into `text` (cut short to fit `size`, at
// least 1): "vecload: wrong result on processor 3 (package 0, core 3)", ",
// then processor 4 (...)" where it moved, and for each of the first values
// ": " and its fields, " is " (": is " for a word or a count) and what it
// was, ", due " and what was due; what was not listed, counted; and the end
// every such line has ("; 3 checks failed since the last line", "; at 3.19
// GHz, 71 °C"). Names the processors as `set` places them. Returns its length.
size_t format_finding(char* text, size_t size, const finding& found, const processor_places& set);

// "4 of 10 retests failed", and where none did ": not reproduced".
void append_retest_count(line_buffer& line, unsigned long long made, unsigned long long failed);

// The line that follows a finding's after its retests, newline included:
// "vecload: processor 7 (package 0, core 3): 4 of 10 retests failed", and
// where none did, ": not reproduced". Returns its length.
size_t format_retests(char* text, size_t size, processor_number processor, unsigned made, unsigned failed,
                      const processor_places& set);

// A lane's value of `kind` as a number that JSON takes, into `text`: a float
// or a double with the digits that tell it apart (write_number), an integer in
// decimal, unsigned. Returns false where it is no number (NaN, infinite).
bool write_lane_number(char (&text)[float_text_size], value_kind kind, lane_bits bits);

// A lane's value as the line shows it: a floating-point one as its number
// and its bits, "5952211.5 (0x4ab5a5a7)", an integer as its bits alone in
// hexadecimal of its width, "0x0123abcd".
void append_lane_value(line_buffer& line, value_kind kind, lane_bits bits);

// A wrong value as the record keeps it, its numbers written out beforehand
// (they take what a stop may not).
struct kept_value {
    long long elapsed_ms;  // into the run
    finding_head head;
    wrong_value value;
    char found_number[float_text_size];  // a value_lane's, or null where it is no JSON number
    char due_number[float_text_size];
};

// `value` of `head` as the record keeps it, `elapsed_ms` into the run.
kept_value keep_value(const finding_head& head, const wrong_value& value, long long elapsed_ms);

// A kept value as a JSON object: its seconds, processor and group (where
// it was found), the processors it is charged to (one, or the two where
// the blame is unsettled), its fields by their keys, what was found and due ("value" and "due" where a
// lane's is a number, and their bits), and the processor's clock and
// temperature then. Async-signal-safe.
void append_kept_value(line_buffer& line, const kept_value& kept, const processor_places& set);

struct report_pacing {
    bool written;            // whether the worker has written a line yet
    long long last_line_ms;  // when it wrote its last one
    unsigned held;           // checks failed since then
};

// Counts a failed check at `now_ms`, on a clock that never goes back.
// Returns true when the worker is to write a line now (its first, or one at
// least a second after its last), with `*failed_checks` set for the line.
bool pace_wrong_result(report_pacing& pacing, long long now_ms, unsigned* failed_checks);
