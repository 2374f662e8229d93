/*
 * Appends JSON fragments to a line_buffer. Nothing here opens or closes an object, and append_key
 * starts with a comma, so the caller writes the braces and the first member. Text values pass
 * through measure_utf8, so invalid UTF-8 becomes U+FFFD instead of spoiling the line.
 */
#include "common/json_text.h"

#include "common/number_text.h"

namespace {

// The length of the UTF-8 sequence at `at`, 0 where it is not a valid one.
int measure_utf8(const unsigned char* at)
{
    const unsigned char lead = at[0];
    int length = 0;
    // Narrowed for four leads: e0 and f0 would allow overlong forms, ed surrogates, and f4 values
    // past U+10FFFF.
    unsigned char low = 0x80, high = 0xbf;  // the second byte's range
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // The closing zero fails this range and the next, so nothing past the text's end is read.
    if (at[1] < low || at[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (at[i] < 0x80 || at[i] > 0xbf)
            return 0;
    return length;
}

}  // namespace

void append_json_string(line_buffer& line, const char* text)
{
    append(line, "\"");
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    while (*at) {
        // Zeros end the piece after up to four bytes, and leave it empty where an escape is
        // appended directly.
        char piece[8] = {};
        int taken = 1;
        if (*at == '"' || *at == '\\') {
            piece[0] = '\\';
            piece[1] = static_cast<char>(*at);
        } else if (*at < 0x20 || *at == 0x7f) {
            append(line, "\\u00");
            append_hex(line, *at, 2);
        } else if (*at < 0x80) {
            piece[0] = static_cast<char>(*at);
        } else if ((taken = measure_utf8(at)) > 0) {
            for (int i = 0; i < taken; ++i)
                piece[i] = static_cast<char>(at[i]);
        } else {
            // measure_utf8 gave 0 here; taking one byte keeps the loop moving.
            append(line, "\\ufffd");
            taken = 1;
        }
        append(line, piece);
        at += taken;
    }
    append(line, "\"");
}

void append_key(line_buffer& line, const char* key)
{
    // The key goes out unescaped, so it must need no escaping.
    append(line, ",\"");
    append(line, key);
    append(line, "\":");
}

void append_count(line_buffer& line, long long number)
{
    if (number < 0)
        append(line, "null");
    else
        append_decimal(line, static_cast<unsigned long long>(number));
}

void append_text_or_null(line_buffer& line, const char* text)
{
    if (text[0] == '\0')
        append(line, "null");
    else
        append_json_string(line, text);
}

void append_seconds(line_buffer& line, long long milliseconds)
{
    const unsigned long long ms = milliseconds > 0 ? static_cast<unsigned long long>(milliseconds) : 0;
    append_decimal(line, ms / 1000);
    const unsigned long long part = ms % 1000;
    // Pads to three digits: 1005 ms gives "1", ".00" and "5".
    append(line, part < 10 ? ".00" : part < 100 ? ".0" : ".");
    append_decimal(line, part);
}

void append_bits(line_buffer& line, std::uint64_t bits, int digits)
{
    append(line, "\"0x");
    append_hex(line, bits, digits);
    append(line, "\"");
}

void append_tenths_of_thousandths(line_buffer& line, long long thousandths)
{
    const bool negative = thousandths < 0;
    // Negating as unsigned also holds for the lowest long long.
    const unsigned long long size =
        negative ? 0ULL - static_cast<unsigned long long>(thousandths) : static_cast<unsigned long long>(thousandths);
    // Halves round away from zero: -1250 gives -1.3, while -49 gives 0.0 without a sign.
    const unsigned long long tenths = (size + 50) / 100;
    if (negative && tenths > 0)
        append(line, "-");
    append_decimal(line, tenths / 10);
    append(line, ".");
    append_decimal(line, tenths % 10);
}
