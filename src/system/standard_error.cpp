#include "system/standard_error.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/line_buffer.h"
#include "system/platform.h"

namespace {

bool status_kept = false;
// The status line as last drawn, and how long it is on the terminal now (0:
// blanked, or none yet); the main thread's worker draws it, and any worker
// may blank it.
char status_text[512];
std::atomic<int> status_length{0};

// Over the last one, padded with blanks where it was longer, and with the
// cursor left at its start, so that whatever is written next replaces it.
void draw(const char* text)
{
    const int length = static_cast<int>(std::strlen(text));
    const int previous = status_length.exchange(length);
    char line[2 * sizeof status_text + 4];
    std::snprintf(line, sizeof line, "\r%s%*s\r", text, previous > length ? previous - length : 0, "");
    write_error(line, std::strlen(line));
}

}  // namespace

void keep_status_line()
{
    status_kept = true;
}

bool keeps_status_line()
{
    return status_kept;
}

void tell_user(const char* line)
{
    write_error(line, std::strlen(line));
}

void write_run_line(const char* text, size_t length)
{
    char room[1024];
    line_buffer line = start_line(room, sizeof room);
    const int blanked = status_kept ? status_length.exchange(0) : 0;
    if (blanked > 0) {
        append(line, "\r");
        for (int i = 0; i < blanked; ++i)
            append(line, " ");
        append(line, "\r");
    }
    // The line itself may be longer than the room left: then it goes in a
    // second write.
    if (line.length + length < sizeof room) {
        std::memcpy(room + line.length, text, length);
        write_error(room, line.length + length);
    } else {
        write_error(room, line.length);
        write_error(text, length);
    }
}

void draw_status_line(const char* text)
{
    std::snprintf(status_text, sizeof status_text, "%s", text);
    draw(status_text);
}

void redraw_status_line()
{
    if (status_kept && status_text[0] != '\0' && status_length.load() == 0)
        draw(status_text);
}
