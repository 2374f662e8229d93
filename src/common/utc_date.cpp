/*
 * Splits seconds into days and time of day, finds the date by integer arithmetic, and writes six
 * zero-padded fields, each with its separator.
 */
#include "common/utc_date.h"

void format_utc(long long seconds, char* text)
{
    // Days since 1970 to a civil date, by eras of 400 years.
    const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    // Never negative, as days round down: second -1 is day -1 and 86399 into it.
    const long long into_day = seconds - days * 86400;
    // Counted from 1 March of year 0, so that a leap day ends its year: day 0 gives era 4, year
    // 369, day 306, hence 1 January 1970.
    const long long shifted = days + 719468;
    const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const long long day_of_era = shifted - era * 146097;
    const long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long month_index = (5 * day_of_year + 2) / 153;
    const long long day = day_of_year - (153 * month_index + 2) / 5 + 1;
    const long long month = month_index < 10 ? month_index + 3 : month_index - 9;
    const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    const long long fields[] = {year, month, day, into_day / 3600, into_day / 60 % 60, into_day % 60};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    const char after[] = "--T::Z";
    int at = 0;
    for (int field = 0; field < 6; ++field) {
        // A year past 9999 keeps its last four digits.
        long long value = fields[field] < 0 ? 0 : fields[field] % 10000;
        for (int digit = widths[field] - 1; digit >= 0; --digit, value /= 10)
            text[at + digit] = static_cast<char>('0' + value % 10);
        at += widths[field];
        text[at++] = after[field];
    }
    text[at] = '\0';
}
