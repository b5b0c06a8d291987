// SPDX-License-Identifier: MIT
// The whole list at once (add_path, sort_file_list): each folder listed
// from a stack by the platform's list_folder, every entry then sorted.
#include "whole_list.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "buffers.h"
#include "files.h"
#include "many_files.h"

// Copies a path, with a terminating zero, to the end of the list's paths;
// its offset there, or SIZE_MAX where memory ran out.
static size_t keep_path(FileList *list, const path_char *path, size_t length)
{
    if (!reserve(&list->paths, &list->paths_capacity, list->paths_length + length + 1))
        return SIZE_MAX;
    const size_t offset = list->paths_length;
    memcpy(list->paths + offset, path, length * sizeof(path_char));
    list->paths[offset + length] = 0;
    list->paths_length += length + 1;
    return offset;
}

// Copies text to the end of the list's texts; its offset there, or SIZE_MAX
// where memory ran out. The buffer is there after it even for an empty name.
static size_t keep_text(FileList *list, const char *text, size_t length)
{
    if (!reserve(&list->text, &list->text_capacity, list->text_length + length + 1))
        return SIZE_MAX;
    const size_t offset = list->text_length;
    memcpy(list->text + offset, text, length);
    list->text_length += length;
    return offset;
}

// Adds an entry: its name (in bytes), the name as shown and its sort key,
// and the path to open.
bool add_entry(FileList *list, const char *name, size_t name_length, const path_char *path,
               size_t length, EntryKind kind, int error)
{
    if (!reserve(&list->entries, &list->capacity, list->count + 1))
        return false;
    FileEntry entry = {};
    entry.kind = kind;
    entry.error = error;
    entry.path = keep_path(list, path, length);
    entry.name = keep_text(list, name, name_length);
    entry.name_length = name_length;
    if (entry.path == SIZE_MAX || entry.name == SIZE_MAX || name_length > SIZE_MAX / 4 ||
        !reserve(&list->text, &list->text_capacity, list->text_length + 3 * name_length))
        return false;
    entry.shown = list->text_length;
    entry.shown_length =
        shown_name(list->text + entry.name, name_length, list->text + entry.shown, 3 * name_length);
    list->text_length += entry.shown_length;
    const size_t key_length = path_order_key(list->text + entry.shown, entry.shown_length,
                                             list->text + entry.name, name_length, nullptr, 0);
    if (!reserve(&list->text, &list->text_capacity, list->text_length + key_length))
        return false;
    entry.key = list->text_length;
    entry.key_length =
        path_order_key(list->text + entry.shown, entry.shown_length, list->text + entry.name,
                       name_length, list->text + entry.key, key_length);
    list->text_length += key_length;
    list->entries[list->count++] = entry;
    return true;
}

bool push_folder(FolderStack *stack, FileList *list, const char *name, size_t name_length,
                 const path_char *path, size_t length)
{
    if (!reserve(&stack->folders, &stack->capacity, stack->count + 1))
        return false;
    const Folder folder = {keep_text(list, name, name_length), name_length,
                           keep_path(list, path, length), length};
    if (folder.name == SIZE_MAX || folder.path == SIZE_MAX)
        return false;
    stack->folders[stack->count++] = folder;
    return true;
}
bool add_path(FileList *list, const path_char *path)
{
    const size_t length = path_length(path);
    size_t name_length = 0;
    char *name = name_of(path, length, &name_length);
    if (name == nullptr)
        return false;
    bool kept = true;
    if (!is_folder(path)) {
        kept = add_entry(list, name, name_length, path, length, kEntryNamedFile, 0);
        free(name);
        return kept;
    }
    ++list->folders;
    const size_t first = list->count;
    FolderStack stack = {};
    kept = push_folder(&stack, list, name, name_length, path, length);
    while (kept && stack.count != 0) {
        const Folder folder = stack.folders[--stack.count];
        kept = list_folder(list, &stack, &folder);
    }
    free(stack.folders);
    if (kept && list->count == first)
        kept = add_entry(list, name, name_length, path, length, kEntryEmptyFolder, 0);
    free(name);
    return kept;
}

// Only the Windows programs' wildcards call it.
// cppcheck-suppress unusedFunction
bool add_unread_path(FileList *list, const path_char *path, int error)
{
    const size_t length = path_length(path);
    size_t name_length = 0;
    char *name = name_of(path, length, &name_length);
    if (name == nullptr)
        return false;
    const bool kept = add_entry(list, name, name_length, path, length, kEntryUnlisted, error);
    free(name);
    return kept;
}

// qsort takes no context: the list being sorted.
static const FileList *sorted_list = nullptr;

static int compare_entries(const void *left, const void *right)
{
    const FileEntry *a = static_cast<const FileEntry *>(left);
    const FileEntry *b = static_cast<const FileEntry *>(right);
    const char *text = sorted_list->text;
    const int order = compare_bytes(text + a->key, a->key_length, text + b->key, b->key_length);
    if (order != 0)
        return order;
    return compare_bytes(text + a->name, a->name_length, text + b->name, b->name_length);
}

// Show levels calls it; tolvarin-table walks as it writes.
// cppcheck-suppress unusedFunction
void sort_file_list(FileList *list)
{
    if (list->count < 2)
        return;
    sorted_list = list;
    qsort(list->entries, list->count, sizeof(FileEntry), compare_entries);
    sorted_list = nullptr;
}

void free_file_list(FileList *list)
{
    free(list->entries);
    free(list->text);
    free(list->paths);
    *list = FileList{};
}
