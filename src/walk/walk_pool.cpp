// SPDX-License-Identifier: MIT
// The walk's pool: its folders' nodes, the threads that list folders and
// read their files in chunks, and the writer's waits for either.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "buffers.h"
#include "glob.h"
#include "many_files.h"
#include "walk_nodes.h"

bool left_out_by_globs(const Walk *walk, const WalkFolder *folder, const char *name, size_t length,
                       bool is_folder)
{
    // The entries are one deeper than the folder; a subfolder's own, two.
    if (walk->depth_limited &&
        static_cast<unsigned long long>(folder->depth) + (is_folder ? 2 : 1) > walk->max_depth)
        return true;
    if (walk->glob_count == 0)
        return false;
    if (!walk->globs_anchored)
        return globs_leave_out(walk->globs, walk->glob_count, name, length, is_folder);
    // The path inside the walked folder: the parts of the folders below the
    // path given, down to this one, then the entry's name.
    size_t inside = 0;
    for (const WalkFolder *up = folder; up->parent != nullptr; up = up->parent)
        inside += up->name_prefix_length;
    char room[512];
    char *path =
        inside + length <= sizeof room ? room : static_cast<char *>(malloc(inside + length));
    if (path == nullptr)
        return false;  // no memory to choose by: the entry is taken
    size_t at = inside;
    for (const WalkFolder *up = folder; up->parent != nullptr; up = up->parent) {
        at -= up->name_prefix_length;
        memcpy(path + at, up->text, up->name_prefix_length);
    }
    memcpy(path + inside, name, length);
    const bool left_out =
        globs_leave_out(walk->globs, walk->glob_count, path, inside + length, is_folder);
    if (path != room)
        free(path);
    return left_out;
}

static bool keep_folder_text(WalkFolder *folder, const char *text, size_t length, size_t *at)
{
    if (!reserve(&folder->text, &folder->text_capacity, folder->text_length + length + 1,
                 kFirstText))
        return false;
    *at = folder->text_length;
    memcpy(folder->text + *at, text, length);
    folder->text[*at + length] = '\0';
    folder->text_length += length + 1;
    return true;
}

// Keeps the shown name of text and its sort key after it; their offsets.
static bool keep_shown_and_key(WalkFolder *folder, const char *text, size_t length,
                               size_t *shown_at, size_t *shown_length, size_t *key_at,
                               size_t *key_length)
{
    if (length > SIZE_MAX / 4 || !reserve(&folder->text, &folder->text_capacity,
                                          folder->text_length + 3 * length, kFirstText))
        return false;
    *shown_at = folder->text_length;
    *shown_length = shown_name(text, length, folder->text + *shown_at, 3 * length);
    folder->text_length += *shown_length;
    // Written where it fits in room for a likely length, measured and
    // written again where it does not.
    size_t room = 2 * *shown_length + 2 * length + 16;
    for (;;) {
        if (!reserve(&folder->text, &folder->text_capacity, folder->text_length + room, kFirstText))
            return false;
        *key_at = folder->text_length;
        *key_length = path_order_key(folder->text + *shown_at, *shown_length, text, length,
                                     folder->text + *key_at, room);
        if (*key_length <= room)
            break;
        room = *key_length;
    }
    folder->text_length += *key_length;
    return true;
}

WalkFolder *make_folder(Walk *walk, WalkFolder *parent, const char *name, size_t name_length,
                        const path_char *path, size_t path_length)
{
    WalkFolder *folder = static_cast<WalkFolder *>(calloc(1, sizeof(WalkFolder)));
    if (folder == nullptr)
        return nullptr;
    folder->parent = parent;
    clear_place(&folder->place);
    lock(walk->lock);
    folder->id = ++walk->folders_made;
    folder->all_next = walk->all;
    if (walk->all != nullptr)
        walk->all->all_previous = folder;
    walk->all = folder;
    unlock(walk->lock);
    Joined<char> joined = {};
    bool kept = begin_joined(&joined, name, name_length);
    size_t at = 0;
    kept = kept && keep_folder_text(folder, joined.text, joined.folder_length, &at);
    folder->name_prefix_length = joined.folder_length;
    folder->depth = parent != nullptr ? parent->depth + 1 : 0;
    folder->own_name_length = name_length;
    size_t shown_length = 0;
    size_t key_length = 0;
    kept = kept && keep_shown_and_key(folder, joined.text, joined.folder_length, &folder->shown_at,
                                      &shown_length, &folder->key_at, &key_length);
    free(joined.text);
    folder->shown_prefix_length = shown_length;
    folder->key_prefix_length = key_length;
    // The joining separator is one byte of the name, of the shown name and
    // of the key, where it was added.
    const bool added = joined.folder_length != name_length;
    folder->own_shown_length = shown_length - (added ? 1 : 0);
    folder->own_key_length = key_length;  // a separator adds nothing to the key
    folder->path = static_cast<path_char *>(malloc((path_length + 1) * sizeof(path_char)));
    kept = kept && folder->path != nullptr;
    if (kept) {
        memcpy(folder->path, path, path_length * sizeof(path_char));
        folder->path[path_length] = 0;
    }
    kept = kept && keep_place(&folder->place, path, path_length);
    return kept ? folder : nullptr;
}

void free_folder(Walk *walk, WalkFolder *folder)
{
    if (folder->in_ready) {
        (folder->ready_previous != nullptr ? folder->ready_previous->ready_next
                                           : walk->ready_first) = folder->ready_next;
        (folder->ready_next != nullptr ? folder->ready_next->ready_previous : walk->ready_last) =
            folder->ready_previous;
    }
    (folder->all_previous != nullptr ? folder->all_previous->all_next : walk->all) =
        folder->all_next;
    if (folder->all_next != nullptr)
        folder->all_next->all_previous = folder->all_previous;
    free_place(&folder->place, folder->named);
    free(folder->text);
    free(folder->path);
    free(folder->items);
    free(folder->chunks);
    free(folder);
}

bool add_item(WalkFolder *folder, const char *name, size_t length, ItemType type)
{
    if (!reserve(&folder->items, &folder->capacity, folder->count + 1, kFirstItems))
        return false;
    WalkItem *item = &folder->items[folder->count];
    memset(item, 0, sizeof *item);
    item->type = type;
    item->name_length = length;
    if (!keep_folder_text(folder, name, length, &item->name_at) ||
        !keep_shown_and_key(folder, name, length, &item->shown_at, &item->shown_length,
                            &item->key_at, &item->key_length))
        return false;
    ++folder->count;
    return true;
}

// In a folder: by key (path_order_key's, which holds the name's bytes).
static int compare_items(const void *left, const void *right)
{
    const WalkItem *a = static_cast<const WalkItem *>(left);
    const WalkItem *b = static_cast<const WalkItem *>(right);
    return compare_bytes(a->key, a->key_length, b->key, b->key_length);
}

void settle_items(WalkFolder *folder)
{
    for (size_t i = 0; i < folder->count; ++i) {
        WalkItem *item = &folder->items[i];
        item->name = folder->text + item->name_at;
        item->shown = folder->text + item->shown_at;
        item->key = folder->text + item->key_at;
    }
    if (folder->count > 1)
        qsort(folder->items, folder->count, sizeof(WalkItem), compare_items);
}

// A chunk's state is atomic on every access, as the writer first looks at
// it without the lock (see_read); it changes only with the lock held. Done
// is stored after the chunk's entries are read, so that a writer that loads
// it sees them.
static ChunkState chunk_state(const WalkFolder *folder, size_t chunk)
{
    return static_cast<ChunkState>(__atomic_load_n(&folder->chunks[chunk], __ATOMIC_ACQUIRE));
}

static void set_chunk_state(WalkFolder *folder, size_t chunk, ChunkState state)
{
    __atomic_store_n(&folder->chunks[chunk], static_cast<unsigned char>(state), __ATOMIC_RELEASE);
}

void keep_item_prefix(WalkItem *item, const FilePrefix *prefix)
{
    item->read = prefix->read;
    item->error = prefix->error;
    item->size = prefix->size;
    item->size_known = prefix->size_known;
    if (prefix->read)
        take_level_record(prefix->bytes, item->record);
}

static void put_ready(Walk *walk, WalkFolder *folder)
{
    folder->in_ready = true;
    folder->ready_next = nullptr;
    folder->ready_previous = walk->ready_last;
    (walk->ready_last != nullptr ? walk->ready_last->ready_next : walk->ready_first) = folder;
    walk->ready_last = folder;
}

static void take_ready(Walk *walk, WalkFolder *folder)
{
    (folder->ready_previous != nullptr ? folder->ready_previous->ready_next : walk->ready_first) =
        folder->ready_next;
    (folder->ready_next != nullptr ? folder->ready_next->ready_previous : walk->ready_last) =
        folder->ready_previous;
    folder->in_ready = false;
}

// Lists a folder claimed for it (without the lock), and makes its
// subfolders' nodes. False where memory ran out.
static bool list_claimed(Walk *walk, Opener *opener, WalkFolder *folder)
{
    bool kept = list_walk_folder(walk, opener, folder);
    if (kept)
        settle_items(folder);
    for (size_t i = 0; kept && i < folder->count; ++i) {
        WalkItem *item = &folder->items[i];
        if (item->type != kItemFolder)
            continue;
        item->folder = make_subfolder(walk, folder, item);
        kept = item->folder != nullptr;
    }
    return kept;
}

void publish_listing(Walk *walk, WalkFolder *folder, bool kept)
{
    if (!kept)
        mark_failed(walk);
    folder->state = kFolderListed;
    --walk->folders_left;
    walk->window += folder->count;
    folder->chunk_count = (folder->count + kChunk - 1) / kChunk;
    folder->chunks = static_cast<unsigned char *>(calloc(folder->chunk_count + 1, 1));
    if (folder->chunks == nullptr) {
        mark_failed(walk);
        folder->count = 0;
        folder->chunk_count = 0;
    }
    size_t chunks_to_read = 0;
    for (size_t c = 0; c < folder->chunk_count; ++c) {
        bool any_file = false;
        for (size_t i = c * kChunk; i < folder->count && i < (c + 1) * kChunk; ++i)
            any_file = any_file || folder->items[i].type != kItemFolder;
        if (any_file)
            ++chunks_to_read;
        else
            set_chunk_state(folder, c, kChunkDone);
    }
    // Subfolders go on the stack last first, so that the first is on top.
    for (size_t i = folder->count; i-- > 0;) {
        WalkItem *item = &folder->items[i];
        if (item->type != kItemFolder || item->folder == nullptr)
            continue;
        if (!reserve(&walk->stack, &walk->stack_capacity, walk->stack_count + 1)) {
            mark_failed(walk);
            break;
        }
        walk->stack[walk->stack_count++] = item->folder;
        ++walk->folders_left;
    }
    if (chunks_to_read != 0)
        put_ready(walk, folder);
    wake_all(walk->work);
    wake_all(walk->done);
}

// Lists a folder that the caller has claimed, and publishes it; called and
// returns with the lock held.
static void list_and_publish(Walk *walk, Opener *opener, WalkFolder *folder)
{
    unlock(walk->lock);
    const bool kept = list_claimed(walk, opener, folder);
    lock(walk->lock);
    publish_listing(walk, folder, kept);
}

// Reads a chunk that the caller has claimed; called and returns with the
// lock held.
static void read_and_publish(Walk *walk, Opener *opener, WalkFolder *folder, size_t chunk)
{
    unlock(walk->lock);
    const size_t first = chunk * kChunk;
    const size_t end = folder->count < first + kChunk ? folder->count : first + kChunk;
    read_items(walk, opener, folder, first, end);
    unsigned long long files = 0;
    for (size_t i = first; i < end; ++i)
        files += folder->items[i].type != kItemFolder ? 1 : 0;
    lock(walk->lock);
    walk->files_read += files;
    set_chunk_state(folder, chunk, kChunkDone);
    wake_all(walk->done);
}

// Takes one piece of work, with the lock held: the oldest listed folder's
// next chunk, else the first folder in order still to list while the
// window has room. False where there is none.
static bool take_work(Walk *walk, Opener *opener)
{
    for (;;) {
        WalkFolder *ready = walk->ready_first;
        if (ready == nullptr)
            break;
        while (ready->next_chunk < ready->chunk_count &&
               chunk_state(ready, ready->next_chunk) != kChunkFree)
            ++ready->next_chunk;
        if (ready->next_chunk == ready->chunk_count) {
            take_ready(walk, ready);
            continue;
        }
        const size_t chunk = ready->next_chunk++;
        set_chunk_state(ready, chunk, kChunkTaken);
        read_and_publish(walk, opener, ready, chunk);
        return true;
    }
    while (walk->stack_count != 0 && walk->window < kWindow) {
        WalkFolder *folder = walk->stack[--walk->stack_count];
        if (folder->state != kFolderPending)
            continue;
        folder->state = kFolderListing;
        list_and_publish(walk, opener, folder);
        return true;
    }
    return false;
}

void run_worker(void *argument)
{
    Walk *walk = static_cast<Walk *>(argument);
    // A table of descriptors of its own first, before any folder is opened
    // (start_walk waits for it), so that it copies none of another's.
    const bool alone = own_descriptor_table();
    Opener *opener = start_opener(alone ? walk->kept_alone : walk->kept_shared);
    lock(walk->lock);
    ++walk->threads_ready;
    walk->threads_sharing += alone ? 0 : 1;
    wake_all(walk->done);
    while (opener != nullptr && !walk->stopping) {
        if (!take_work(walk, opener))
            wait(walk->work, walk->lock);
    }
    unlock(walk->lock);
    end_opener(opener);
}

void see_listed(Walk *walk, WalkFolder *folder)
{
    while (folder->state != kFolderListed) {
        if (folder->state == kFolderPending) {
            for (size_t i = walk->stack_count; i-- > 0;) {
                if (walk->stack[i] == folder) {
                    memmove(walk->stack + i, walk->stack + i + 1,
                            // an array of pointers to nodes, sized by the pointer
                            // NOLINTNEXTLINE(bugprone-sizeof-expression)
                            (walk->stack_count - i - 1) * sizeof *walk->stack);
                    --walk->stack_count;
                    break;
                }
            }
            folder->state = kFolderListing;
            list_and_publish(walk, walk->writer, folder);
        } else if (!take_work(walk, walk->writer)) {
            // Other work while another thread lists it, else a wait.
            wait(walk->done, walk->lock);
        }
    }
}

void see_read(Walk *walk, WalkFolder *folder, size_t index)
{
    const size_t chunk = index / kChunk;
    if (chunk_state(folder, chunk) == kChunkDone)
        return;
    lock(walk->lock);
    while (chunk_state(folder, chunk) != kChunkDone) {
        if (chunk_state(folder, chunk) == kChunkFree) {
            set_chunk_state(folder, chunk, kChunkTaken);
            read_and_publish(walk, walk->writer, folder, chunk);
        } else if (!take_work(walk, walk->writer)) {
            // Other work while another thread reads it, else a wait.
            wait(walk->done, walk->lock);
        }
    }
    unlock(walk->lock);
}

void walk_progress(Walk *walk, unsigned long long *files_read, unsigned long long *folders_left)
{
    lock(walk->lock);
    *files_read = walk->files_read;
    *folders_left = walk->folders_left;
    unlock(walk->lock);
}
