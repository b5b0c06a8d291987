// SPDX-License-Identifier: MIT
// The shell has expanded every wildcard: an argument is the path it names.
#include "arguments.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "file_list.h"

char *utf8_of(const path_char *argument)
{
    const size_t length = strlen(argument) + 1;
    char *text = static_cast<char *>(malloc(length));
    if (text != nullptr)
        memcpy(text, argument, length);
    return text;
}

FILE *open_name_list(const path_char *path, bool standard_input, int *error)
{
    FILE *list = standard_input ? stdin : fopen(path, "rb");
    *error = errno;
    return list;
}

bool list_text_as_utf8(char ** /*unused*/, size_t * /*unused*/)
{
    return true;
}

bool start_name_paths(NamePaths * /*unused*/, size_t /*unused*/)
{
    return true;
}

const path_char *name_path(NamePaths * /*unused*/, const char *name, size_t /*unused*/)
{
    return name;
}

void free_name_paths(NamePaths * /*unused*/) {}

// The paths are the arguments themselves, in an array of their own: the
// shell expanded the wildcards.
bool expand_wildcards(const path_char *const *arguments, size_t count, bool /*take_hidden*/,
                      ExpandedPaths *expanded)
{
    *expanded = ExpandedPaths{};
    expanded->paths = static_cast<path_char **>(malloc((count + 1) * sizeof(path_char *)));
    if (expanded->paths == nullptr)
        return false;
    for (size_t i = 0; i < count; ++i)
        expanded->paths[i] = const_cast<path_char *>(arguments[i]);
    expanded->count = count;
    return true;
}

void free_expanded_paths(ExpandedPaths *expanded)
{
    free(expanded->paths);
    *expanded = ExpandedPaths{};
}
