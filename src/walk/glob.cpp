// SPDX-License-Identifier: MIT
#include "glob.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "many_files.h"

enum { kMostAlternatives = 1024 };
// Each {a,b} is taken apart by a call of its own, with a copy of the glob.
enum { kMostBraces = 64 };

// A character of UTF-8 text and its length in bytes; a byte that begins no
// sequence (or an overlong or cut one) is a character of its own, above
// every code point, so that it matches only itself.
struct Character {
    uint32_t value;
    size_t length;
};

static Character next_character(const char *text, size_t length)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    const unsigned char lead = bytes[0];
    const Character invalid = {0x110000U + lead, 1};
    size_t needed = 0;
    uint32_t value = 0;
    uint32_t least = 0;
    if (lead < 0x80)
        return Character{lead, 1};
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 2, value = lead & 0x1FU, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 3, value = lead & 0x0FU, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 4, value = lead & 0x07U, least = 0x10000;
    } else {
        return invalid;
    }
    if (needed > length)
        return invalid;
    for (size_t i = 1; i < needed; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return invalid;
        value = value << 6 | (bytes[i] & 0x3FU);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return invalid;
    return Character{value, needed};
}

// The characters of text before offset, from 1: a fault's position.
static size_t position_of(const char *text, size_t offset)
{
    size_t position = 1;
    for (size_t at = 0; at < offset; ++position)
        at += next_character(text + at, offset - at).length;
    return position;
}

// The end of a set that begins at start ("["), just past its "]"; 0 where
// no "]" closes it.
static size_t class_end(const char *text, size_t length, size_t start)
{
    size_t at = start + 1;
    if (at < length && (text[at] == '!' || text[at] == '^'))
        ++at;
    bool first = true;
    while (at < length && (first || text[at] != ']')) {
        if (text[at] == '\\')
            ++at;
        if (at < length)
            at += next_character(text + at, length - at).length;
        first = false;
    }
    return at < length ? at + 1 : 0;
}

// The character that a set's part at stands for, past an escape.
static Character class_character(const char *text, size_t length, size_t *at)
{
    if (text[*at] == '\\' && *at + 1 < length)
        ++*at;
    const Character c = next_character(text + *at, length - *at);
    *at += c.length;
    return c;
}

// Checks a set that begins at start ("["): closed, its ranges in order.
// Returns its end (just past "]"), or 0 with fault set.
static size_t check_class(const char *text, size_t length, size_t start, size_t base,
                          GlobFault *fault)
{
    const size_t end = class_end(text, length, start);
    if (end == 0) {
        *fault = GlobFault{base + start, "a [ that no ] closes"};
        return 0;
    }
    size_t part = start + 1;
    if (text[part] == '!' || text[part] == '^')
        ++part;
    while (part < end - 1) {
        const size_t low_at = part;
        const Character low = class_character(text, end - 1, &part);
        if (part + 1 >= end - 1 || text[part] != '-')
            continue;
        ++part;
        const Character high = class_character(text, end - 1, &part);
        if (high.value < low.value) {
            *fault = GlobFault{base + low_at, "a range whose first character comes after its last"};
            return 0;
        }
    }
    return end;
}

// Checks the syntax: every set closed and its ranges in order, every brace
// paired (and no more than kMostBraces), no "\" at the end.
static bool check_syntax(const char *text, size_t length, size_t base, GlobFault *fault)
{
    size_t open_braces = 0;
    size_t outermost = 0;
    size_t braces = 0;
    for (size_t at = 0; at < length;) {
        const char c = text[at];
        if (c == '\\' && at + 1 == length) {
            *fault = GlobFault{base + at, "a \\ with nothing after it"};
            return false;
        }
        if (c == '\\') {
            at += 1 + next_character(text + at + 1, length - at - 1).length;
            continue;
        }
        if (c == '[') {
            at = check_class(text, length, at, base, fault);
            if (at == 0)
                return false;
            continue;
        }
        if (c == '{' && ++braces > kMostBraces) {
            *fault = GlobFault{base + at, "more braces than 64"};
            return false;
        }
        if (c == '{' && open_braces++ == 0)
            outermost = at;
        if (c == '}' && open_braces == 0) {
            *fault = GlobFault{base + at, "a } that no { opens"};
            return false;
        }
        if (c == '}')
            --open_braces;
        ++at;
    }
    if (open_braces != 0) {
        *fault = GlobFault{base + outermost, "a { that no } closes"};
        return false;
    }
    return true;
}

// The next character of a pattern that is not part of an escape or a set
// from at: the offset of the first of chars there, or length.
static size_t find_plain(const char *text, size_t length, size_t at, const char *chars)
{
    while (at < length) {
        if (text[at] == '\\') {
            at += 2;
        } else if (text[at] == '[') {
            at = class_end(text, length, at);
        } else {
            if (strchr(chars, text[at]) != nullptr)
                return at;
            ++at;
        }
    }
    return length;
}

struct Alternatives {
    char **items;
    size_t count, capacity;
    bool too_many, no_memory;
};

static void add_alternative(Alternatives *list, const char *text, size_t length)
{
    if (list->count == kMostAlternatives) {
        list->too_many = true;
        return;
    }
    if (list->count == list->capacity) {
        const size_t grown = list->capacity == 0 ? 4 : 2 * list->capacity;
        char **moved = static_cast<char **>(realloc(list->items, grown * sizeof(char *)));
        if (moved == nullptr) {
            list->no_memory = true;
            return;
        }
        list->items = moved;
        list->capacity = grown;
    }
    char *copy = length < SIZE_MAX / 2 ? static_cast<char *>(malloc(length + 1)) : nullptr;
    if (copy == nullptr) {
        list->no_memory = true;
        return;
    }
    memcpy(copy, text, length);
    copy[length] = '\0';
    list->items[list->count++] = copy;
}

// The brace that closes the one at open, past nested ones; the syntax is
// known good.
static size_t closing_brace(const char *text, size_t length, size_t open)
{
    size_t depth = 0;
    for (size_t at = open + 1;; ++at) {
        at = find_plain(text, length, at, "{}");
        if (at == length || (text[at] == '}' && depth-- == 0))
            return at;
        if (text[at] == '{')
            ++depth;
    }
}

// Takes the first {a,b} apart, each choice with what is before and after
// it, until none is left.
static void expand(Alternatives *list, const char *text, size_t length)
{
    if (list->too_many || list->no_memory)
        return;
    const size_t open = find_plain(text, length, 0, "{");
    if (open == length) {
        add_alternative(list, text, length);
        return;
    }
    const size_t close = closing_brace(text, length, open);
    char *joined = length < SIZE_MAX / 2 ? static_cast<char *>(malloc(length + 1)) : nullptr;
    if (joined == nullptr) {
        list->no_memory = true;
        return;
    }
    memcpy(joined, text, open);
    // Each choice ends at a comma of this level or at the closing brace.
    for (size_t choice = open + 1; choice <= close;) {
        size_t end = choice;
        while (end < close) {
            end = find_plain(text, close, end, "{,");
            if (end == close || text[end] == ',')
                break;
            end = closing_brace(text, close, end) + 1;
        }
        const size_t after = length - close - 1;
        memcpy(joined + open, text + choice, end - choice);
        memcpy(joined + open + (end - choice), text + close + 1, after);
        expand(list, joined, open + (end - choice) + after);
        choice = end + 1;
    }
    free(joined);
}

bool compile_glob(const char *text, size_t length, bool ignore_case, Glob *glob, GlobFault *fault)
{
    memset(glob, 0, sizeof *glob);
    glob->ignore_case = ignore_case;
    size_t start = 0;
    if (length != 0 && text[0] == '!') {
        glob->leaves_out = true;
        start = 1;
    }
    const char *body = text + start;
    size_t body_length = length - start;
    if (!check_syntax(body, body_length, start, fault)) {
        fault->position = position_of(text, fault->position);
        return false;
    }
    if (body_length != 0 && body[body_length - 1] == '/' &&
        (body_length == 1 || body[body_length - 2] != '\\')) {
        glob->folders_only = true;
        --body_length;
    }
    glob->anchored = memchr(body, '/', body_length) != nullptr;
    while (body_length != 0 && body[0] == '/') {
        ++body;
        --body_length;
    }
    if (body_length == 0) {
        *fault = GlobFault{position_of(text, length), "nothing to match"};
        return false;
    }
    Alternatives list = {};
    expand(&list, body, body_length);
    // "old/**" is what old holds, not old itself: "old/**/*".
    for (size_t i = 0; glob->anchored && !list.no_memory && i < list.count; ++i) {
        const size_t used = strlen(list.items[i]);
        if (used < 3 || memcmp(list.items[i] + used - 3, "/**", 3) != 0)
            continue;
        char *longer = static_cast<char *>(realloc(list.items[i], used + 3));
        if (longer == nullptr) {
            list.no_memory = true;
            break;
        }
        memcpy(longer + used, "/*", 3);
        list.items[i] = longer;
    }
    glob->alternatives = list.items;
    glob->alternative_count = list.count;
    if (list.too_many || list.no_memory) {
        const size_t brace = find_plain(text, length, start, "{");
        *fault = GlobFault{position_of(text, brace),
                           list.too_many ? "more alternatives than 1024" : "out of memory"};
        free_glob(glob);
        return false;
    }
    return true;
}

void free_glob(Glob *glob)
{
    for (size_t i = 0; i < glob->alternative_count; ++i)
        free(glob->alternatives[i]);
    free(glob->alternatives);
    glob->alternatives = nullptr;
    glob->alternative_count = 0;
}

// Whether a set (from "[" to just past "]") holds a character.
static bool in_class(const char *set, size_t end, Character c, bool ignore_case)
{
    size_t at = 1;
    const bool negated = set[at] == '!' || set[at] == '^';
    if (negated)
        ++at;
    const uint32_t small = ignore_case ? small_letter(c.value) : c.value;
    bool found = false;
    while (at < end - 1) {
        const Character low = class_character(set, end - 1, &at);
        Character high = low;
        if (at + 1 < end - 1 && set[at] == '-') {
            ++at;
            high = class_character(set, end - 1, &at);
        }
        found = found || (c.value >= low.value && c.value <= high.value) ||
                (ignore_case &&
                 ((small >= low.value && small <= high.value) ||
                  (small >= small_letter(low.value) && small <= small_letter(high.value))));
    }
    return found != negated;
}

// Whether one part of a pattern (no "/" in it) matches one part of a path:
// "*" any characters, the rest one character each. A "*" that does not
// match is tried again one character further, from the last "*" only: any
// earlier one could only match less.
static bool part_matches(const char *pattern, size_t pattern_length, const char *name,
                         size_t name_length, bool ignore_case)
{
    size_t p = 0;
    size_t n = 0;
    size_t star_p = SIZE_MAX;
    size_t star_n = 0;
    while (n < name_length) {
        const Character c = next_character(name + n, name_length - n);
        if (p < pattern_length && pattern[p] == '*') {
            star_p = ++p;
            star_n = n;
            continue;
        }
        bool matched = false;
        size_t next_p = p;
        if (p < pattern_length && pattern[p] == '?') {
            matched = true;
            next_p = p + 1;
        } else if (p < pattern_length && pattern[p] == '[') {
            const size_t end = class_end(pattern, pattern_length, p);
            matched = in_class(pattern + p, end - p, c, ignore_case);
            next_p = end;
        } else if (p < pattern_length) {
            if (pattern[p] == '\\')
                ++p;
            const Character want = next_character(pattern + p, pattern_length - p);
            matched = want.value == c.value ||
                      (ignore_case && small_letter(want.value) == small_letter(c.value));
            next_p = p + want.length;
        }
        if (matched) {
            p = next_p;
            n += c.length;
        } else if (star_p != SIZE_MAX) {
            p = star_p;
            star_n += next_character(name + star_n, name_length - star_n).length;
            n = star_n;
        } else {
            return false;
        }
    }
    while (p < pattern_length && pattern[p] == '*')
        ++p;
    return p == pattern_length;
}

// The next part of a pattern or a path from at: its end.
static size_t pattern_part_end(const char *pattern, size_t length, size_t at)
{
    return find_plain(pattern, length, at, "/");
}

static size_t path_part_end(const char *path, size_t length, size_t at)
{
    const void *separator = memchr(path + at, kGlobPathSeparator, length - at);
    return separator != nullptr ? static_cast<size_t>(static_cast<const char *>(separator) - path)
                                : length;
}

static bool is_globstar(const char *pattern, size_t start, size_t end)
{
    return end - start == 2 && pattern[start] == '*' && pattern[start + 1] == '*';
}

// Whether a pattern with "/" matches a whole path, part by part: "**" any
// number of parts, every other part one part. Positions past the end (by
// one) mean that no part is left. A "**" that does not match is tried again
// one part further, from the last "**" only: any earlier one could only
// take fewer.
static bool path_matches(const char *pattern, size_t pattern_length, const char *path,
                         size_t length, bool ignore_case)
{
    size_t p = 0;
    size_t n = 0;
    size_t star_p = SIZE_MAX;
    size_t star_n = 0;
    while (n <= length) {
        if (p <= pattern_length) {
            const size_t part_end = pattern_part_end(pattern, pattern_length, p);
            if (is_globstar(pattern, p, part_end)) {
                star_p = part_end + 1;
                star_n = n;
                p = star_p;
                continue;
            }
            const size_t name_end = path_part_end(path, length, n);
            if (part_matches(pattern + p, part_end - p, path + n, name_end - n, ignore_case)) {
                p = part_end + 1;
                n = name_end + 1;
                continue;
            }
        }
        if (star_p == SIZE_MAX)
            return false;
        if (star_p > pattern_length)
            return true;  // "**" last takes every part left
        star_n = path_part_end(path, length, star_n) + 1;
        if (star_n > length)
            return false;
        n = star_n;
        p = star_p;
    }
    // The path is done: what is left of the pattern may be "**" parts only.
    while (p <= pattern_length) {
        const size_t part_end = pattern_part_end(pattern, pattern_length, p);
        if (!is_globstar(pattern, p, part_end))
            return false;
        p = part_end + 1;
    }
    return true;
}

bool glob_matches(const Glob *glob, const char *path, size_t length, bool folder)
{
    if (glob->folders_only && !folder)
        return false;
    const char *name = path;
    size_t name_length = length;
    if (!glob->anchored) {
        const char *last = path;
        for (size_t i = 0; i < length; ++i) {
            if (path[i] == kGlobPathSeparator)
                last = path + i + 1;
        }
        name = last;
        name_length = length - static_cast<size_t>(last - path);
    }
    for (size_t i = 0; i < glob->alternative_count; ++i) {
        const char *pattern = glob->alternatives[i];
        const size_t pattern_length = strlen(pattern);
        const bool matched =
            glob->anchored
                ? path_matches(pattern, pattern_length, name, name_length, glob->ignore_case)
                : part_matches(pattern, pattern_length, name, name_length, glob->ignore_case);
        if (matched)
            return true;
    }
    return false;
}

bool globs_leave_out(const Glob *globs, size_t count, const char *path, size_t length, bool folder)
{
    bool any_takes = false;
    for (size_t i = count; i-- > 0;) {
        if (glob_matches(&globs[i], path, length, folder))
            return globs[i].leaves_out;
        any_takes = any_takes || !globs[i].leaves_out;
    }
    return !folder && any_takes;
}
