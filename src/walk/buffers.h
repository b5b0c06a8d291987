// SPDX-License-Identifier: MIT
// The buffers that the walks grow and the one rule that joins a name to its
// folder's: shared by the walks and the platforms' listings.
#ifndef TOLVARIN_BUFFERS_H
#define TOLVARIN_BUFFERS_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "platform.h"

// Grows a buffer of items to hold at least needed of them, doubling it
// from first.
template <typename Item>
inline bool reserve(Item **items, size_t *capacity, size_t needed, size_t first = 256)
{
    if (needed <= *capacity)
        return true;
    size_t grown = *capacity != 0 ? *capacity : first;
    // Item may be a pointer (an array of pointers to nodes), sized as one.
    while (grown < needed) {
        if (grown > SIZE_MAX / 2 / sizeof(Item))  // NOLINT(bugprone-sizeof-expression)
            return false;
        grown *= 2;
    }
    Item *moved = static_cast<Item *>(
        realloc(*items, grown * sizeof(Item)));  // NOLINT(bugprone-sizeof-expression)
    if (moved == nullptr)
        return false;
    *items = moved;
    *capacity = grown;
    return true;
}

inline size_t path_length(const path_char *path)
{
    size_t length = 0;
    while (path[length] != 0)
        ++length;
    return length;
}

// Compares two byte strings, bytes as unsigned, a shorter one first.
inline int compare_bytes(const char *a, size_t a_length, const char *b, size_t b_length)
{
    const int order = memcmp(a, b, a_length < b_length ? a_length : b_length);
    if (order != 0)
        return order;
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// The one rule for a name or path inside a folder: the folder's, then the
// platform's separator unless the folder's part needs none (needs_separator:
// "E:\\" or "data/" is never doubled, "C:" is that drive's current folder),
// then the entry's own. The folder's part is laid once per folder (begin),
// then each entry's name after it (end).
template <typename Char>
struct Joined {
    Char *text;
    size_t capacity, folder_length, length;
};

template <typename Char>
inline bool begin_joined(Joined<Char> *joined, const Char *folder, size_t length)
{
    if (length > SIZE_MAX / 2 / sizeof(Char) ||
        !reserve(&joined->text, &joined->capacity, length + 2))
        return false;
    memcpy(joined->text, folder, length * sizeof(Char));
    if (needs_separator(folder, length))
        joined->text[length++] = kSeparator;
    joined->folder_length = length;
    joined->length = length;
    return true;
}

template <typename Char>
inline bool end_joined(Joined<Char> *joined, const Char *name, size_t length)
{
    if (!reserve(&joined->text, &joined->capacity, joined->folder_length + length + 1))
        return false;
    memcpy(joined->text + joined->folder_length, name, length * sizeof(Char));
    joined->length = joined->folder_length + length;
    joined->text[joined->length] = 0;
    return true;
}

#endif
