// SPDX-License-Identifier: MIT
// The shell has expanded every wildcard: an argument is the path it names.
#include "arguments.h"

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

FILE *open_name_list(const path_char *path, bool standard_input)
{
    return standard_input ? stdin : fopen(path, "rb");
}

bool start_name_paths(NamePaths *, size_t)
{
    return true;
}

const path_char *name_path(NamePaths *, char *name, size_t)
{
    return name;
}

void free_name_paths(NamePaths *) {}

// The paths are the arguments themselves, in an array of their own.
bool expand_wildcards(const path_char *const *arguments, size_t count, path_char ***paths,
                      size_t *path_count)
{
    *paths = static_cast<path_char **>(malloc((count + 1) * sizeof(path_char *)));
    *path_count = 0;
    if (*paths == nullptr)
        return false;
    for (size_t i = 0; i < count; ++i)
        (*paths)[i] = const_cast<path_char *>(arguments[i]);
    *path_count = count;
    return true;
}

void free_paths(path_char **paths, size_t)
{
    free(paths);
}
