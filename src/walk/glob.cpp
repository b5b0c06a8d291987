// SPDX-License-Identifier: MIT
#include "glob.h"

#include <stdint.h>

bool glob_matches(const char *glob, const char *name, size_t length)
{
    size_t g = 0, n = 0;
    size_t star_g = SIZE_MAX, star_n = 0;
    while (n < length) {
        bool matched = false;
        size_t next_g = g;
        if (glob[g] == '*') {
            star_g = ++g;
            star_n = n;
            continue;
        }
        if (glob[g] == '?') {
            matched = true;
            next_g = g + 1;
        } else if (glob[g] == '[') {
            size_t at = g + 1;
            const bool negated = glob[at] == '!' || glob[at] == '^';
            if (negated)
                ++at;
            bool in_set = false;
            bool first = true;
            while (glob[at] != '\0' && (first || glob[at] != ']')) {
                unsigned char low = static_cast<unsigned char>(glob[at]);
                if (low == '\\' && glob[at + 1] != '\0')
                    low = static_cast<unsigned char>(glob[++at]);
                unsigned char high = low;
                if (glob[at + 1] == '-' && glob[at + 2] != ']' && glob[at + 2] != '\0') {
                    at += 2;
                    high = static_cast<unsigned char>(glob[at]);
                    if (high == '\\' && glob[at + 1] != '\0')
                        high = static_cast<unsigned char>(glob[++at]);
                }
                const unsigned char letter = static_cast<unsigned char>(name[n]);
                in_set = in_set || (letter >= low && letter <= high);
                ++at;
                first = false;
            }
            if (glob[at] == ']') {
                matched = in_set != negated;
                next_g = at + 1;
            } else {
                matched = name[n] == '[';  // no closing ]: a [ as it is
                next_g = g + 1;
            }
        } else if (glob[g] != '\0') {
            size_t at = g;
            if (glob[at] == '\\' && glob[at + 1] != '\0')
                ++at;
            matched = glob[at] == name[n];
            next_g = at + 1;
        }
        if (matched) {
            g = next_g;
            ++n;
        } else if (star_g != SIZE_MAX) {
            g = star_g;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (glob[g] == '*')
        ++g;
    return glob[g] == '\0';
}
