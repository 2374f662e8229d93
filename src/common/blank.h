// What the program's readers of text take as blank: the C locale's white
// space, as atoi skips it.
#pragma once

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
