// SPDX-License-Identifier: MIT
// The walk's ordered output: the writer's cursors over each path given,
// which hand out rows in order as the pool lists and reads them, and the
// start and end of a walk.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "buffers.h"
#include "files.h"
#include "walk_nodes.h"

// The writer's place in one folder: its entries in order, each file's row
// and each subfolder's rows where it stands.
struct Frame {
    WalkFolder *folder;
    size_t at;          // the next entry
    bool built;         // listed, and its entries taken out of the window
    bool own_row_done;  // the folder's own row, where it could not be listed
};

// The writer's cursor over what one path given stands for, or over the
// files named on their own.
struct Stream {
    Frame *frames;
    size_t depth, frames_capacity;
    WalkFolder *root;  // the path given, for its row "no files"; nullptr: named files
    bool empty_done;
    unsigned long long rows;
    bool has_row, done;
    WalkRow row;
    Joined<char> name, shown, key;  // the row's texts
    size_t key_length;
    unsigned long long laid;  // the folder whose whole name they begin with (its id), or 0
    // Where its rows begin in order (none before): for merging streams. A
    // copy of its root's key and name (lower_copy), as the root's own text
    // grows, and moves, while a thread lists it.
    const char *lower_key, *lower_name;
    size_t lower_key_length, lower_name_length;
    char *lower_copy;
};

static bool push_frame(Stream *stream, WalkFolder *folder, bool own_row_done)
{
    if (!reserve(&stream->frames, &stream->frames_capacity, stream->depth + 1))
        return false;
    stream->frames[stream->depth++] = Frame{folder, 0, false, own_row_done};
    return true;
}

// Waits for a frame's folder to be listed, and takes its entries out of the
// window of entries listed ahead of the writer.
static void build_frame(Walk *walk, Frame *frame)
{
    lock(walk->lock);
    see_listed(walk, frame->folder);
    const bool was_full = walk->window >= kWindow;
    walk->window -= frame->folder->count;
    if (was_full && walk->window < kWindow)
        wake_all(walk->work);
    unlock(walk->lock);
    frame->built = true;
}

// Lays a folder's whole name, shown name and key, each with its separator,
// at the start of the stream's texts: after its parent's where they hold
// that, else from its folders' parts, from the path given down (each
// folder keeps only its own part).
static bool lay_prefix(Stream *stream, const WalkFolder *folder)
{
    Joined<char> *name = &stream->name;
    Joined<char> *shown = &stream->shown;
    Joined<char> *key = &stream->key;
    if (folder == nullptr) {
        name->folder_length = shown->folder_length = key->folder_length = 0;
        stream->laid = 0;
        return true;
    }
    if (stream->laid == folder->id)
        return true;
    // Only its own part after its parent's, or every part from the top.
    const WalkFolder *top =
        folder->parent != nullptr && stream->laid == folder->parent->id ? folder->parent : nullptr;
    size_t name_length = top != nullptr ? name->folder_length : 0;
    size_t shown_length = top != nullptr ? shown->folder_length : 0;
    size_t key_length = top != nullptr ? key->folder_length : 0;
    for (const WalkFolder *up = folder; up != top; up = up->parent) {
        name_length += up->name_prefix_length;
        shown_length += up->shown_prefix_length;
        key_length += up->key_prefix_length;
    }
    stream->laid = 0;
    if (!reserve(&name->text, &name->capacity, name_length + 1) ||
        !reserve(&shown->text, &shown->capacity, shown_length + 1) ||
        !reserve(&key->text, &key->capacity, key_length + 1))
        return false;
    name->folder_length = name_length;
    shown->folder_length = shown_length;
    key->folder_length = key_length;
    for (const WalkFolder *up = folder; up != top; up = up->parent) {
        name_length -= up->name_prefix_length;
        shown_length -= up->shown_prefix_length;
        key_length -= up->key_prefix_length;
        memcpy(name->text + name_length, up->text, up->name_prefix_length);
        memcpy(shown->text + shown_length, up->text + up->shown_at, up->shown_prefix_length);
        memcpy(key->text + key_length, up->text + up->key_at, up->key_prefix_length);
    }
    stream->laid = folder->id;
    return true;
}

// The row of a folder's entry (item), or of the folder itself (nullptr),
// into the stream's row: an entry's name after its folder's whole name, a
// folder's own after the one it is in.
static bool make_row(Stream *stream, const WalkFolder *member, const WalkItem *item)
{
    WalkRow *row = &stream->row;
    Joined<char> *name = &stream->name;
    Joined<char> *shown = &stream->shown;
    Joined<char> *key = &stream->key;
    if (!lay_prefix(stream, item != nullptr ? member : member->parent) ||
        !end_joined(name, item != nullptr ? item->name : member->text,
                    item != nullptr ? item->name_length : member->own_name_length) ||
        !end_joined(shown, item != nullptr ? item->shown : member->text + member->shown_at,
                    item != nullptr ? item->shown_length : member->own_shown_length) ||
        !end_joined(key, item != nullptr ? item->key : member->text + member->key_at,
                    item != nullptr ? item->key_length : member->own_key_length))
        return false;
    row->name = name->text;
    row->name_length = name->length;
    row->shown = shown->text;
    row->shown_length = shown->length;
    stream->key_length = key->length;
    if (item == nullptr) {
        row->kind = kEntryUnlisted;
        row->read = false;
        row->error = member->error;
        row->size = 0;
        row->size_known = false;
        memset(row->record, 0, sizeof row->record);
    } else {
        row->kind = item->type == kItemNamedFile ? kEntryNamedFile : kEntryFile;
        row->read = item->read;
        row->error = item->error;
        row->size = item->size;
        row->size_known = item->size_known;
        memcpy(row->record, item->record, sizeof row->record);
    }
    stream->has_row = true;
    ++stream->rows;
    return true;
}

// Frees a frame that the writer is done with, and its folder's node.
static void pop_frame(Walk *walk, Stream *stream)
{
    Frame *frame = &stream->frames[--stream->depth];
    lock(walk->lock);
    free_folder(walk, frame->folder);
    unlock(walk->lock);
}

static bool advance_rows(Walk *walk, Stream *stream);

// Makes the stream's next row; false where it has none (done) or memory ran
// out (the walk failed).
static bool advance(Walk *walk, Stream *stream)
{
    const bool made = advance_rows(walk, stream);
    if (!made && !stream->done)
        mark_failed(walk);
    return made;
}

// A folder's rows: its own where it could not be listed (in full or at
// all), then its entries in order, a subfolder's rows where it stands; the
// path given's row "no files" where it gave none.
static bool advance_rows(Walk *walk, Stream *stream)
{
    stream->has_row = false;
    while (stream->depth != 0) {
        Frame *frame = &stream->frames[stream->depth - 1];
        if (!frame->built)
            build_frame(walk, frame);
        WalkFolder *folder = frame->folder;
        if (!frame->own_row_done) {
            frame->own_row_done = true;
            if (folder->error != 0)
                return make_row(stream, folder, nullptr);
        }
        if (frame->at == folder->count) {
            if (stream->depth == 1 && stream->rows == 0 && stream->root != nullptr &&
                !stream->empty_done) {
                stream->empty_done = true;
                if (!make_row(stream, stream->root, nullptr))
                    return false;
                stream->row.kind = kEntryEmptyFolder;
                --stream->rows;
                return true;
            }
            pop_frame(walk, stream);
            continue;
        }
        const size_t index = frame->at++;
        const WalkItem *item = &folder->items[index];
        if (item->type == kItemFolder) {
            if (item->folder == nullptr || !push_frame(stream, item->folder, false))
                return false;
            continue;
        }
        see_read(walk, folder, index);
        return make_row(stream, folder, item);
    }
    stream->done = true;
    return false;
}

static int compare_rows(const char *a_key, size_t a_key_length, const char *a_name,
                        size_t a_name_length, const char *b_key, size_t b_key_length,
                        const char *b_name, size_t b_name_length)
{
    const int order = compare_bytes(a_key, a_key_length, b_key, b_key_length);
    return order != 0 ? order : compare_bytes(a_name, a_name_length, b_name, b_name_length);
}

static int compare_heads(const Stream *a, const Stream *b)
{
    return compare_rows(a->key.text, a->key_length, a->row.name, a->row.name_length, b->key.text,
                        b->key_length, b->row.name, b->row.name_length);
}

// The paths given that are folders, in order.
static int compare_roots(const void *left, const void *right)
{
    const WalkFolder *a = *static_cast<WalkFolder *const *>(left);
    const WalkFolder *b = *static_cast<WalkFolder *const *>(right);
    return compare_rows(a->text + a->key_at, a->own_key_length, a->text, a->own_name_length,
                        b->text + b->key_at, b->own_key_length, b->text, b->own_name_length);
}

// A file named, or matched by a wildcard: then read as a walked file.
static bool add_named_file(WalkFolder *named, const path_char *path, size_t length, bool matched)
{
    size_t name_length = 0;
    char *name = name_of(path, length, &name_length);
    if (name == nullptr)
        return false;
    bool kept = add_item(named, name, name_length, matched ? kItemFile : kItemNamedFile);
    free(name);
    return kept && keep_named_place(named, path, length);
}

// The stream of a path given that is a folder.
static bool start_root_stream(Stream *stream, WalkFolder *root)
{
    stream->root = root;
    stream->lower_copy =
        static_cast<char *>(malloc(root->own_key_length + root->own_name_length + 1));
    if (!push_frame(stream, root, false) || stream->lower_copy == nullptr)
        return false;
    memcpy(stream->lower_copy, root->text + root->key_at, root->own_key_length);
    memcpy(stream->lower_copy + root->own_key_length, root->text, root->own_name_length);
    stream->lower_key = stream->lower_copy;
    stream->lower_key_length = root->own_key_length;
    stream->lower_name = stream->lower_copy + root->own_key_length;
    stream->lower_name_length = root->own_name_length;
    return true;
}

static bool start_streams(Walk *walk, const path_char *const *paths, size_t count,
                          const bool *matched)
{
    static const path_char kNoPath[] = {0};
    WalkFolder *named = make_folder(walk, nullptr, "", 0, kNoPath, 0);
    // Arrays of pointers to nodes, sized by the pointer.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    WalkFolder **roots = static_cast<WalkFolder **>(malloc((count + 1) * sizeof(WalkFolder *)));
    walk->streams = static_cast<Stream *>(calloc(count + 1, sizeof(Stream)));
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
    walk->active = static_cast<Stream **>(calloc(count + 1, sizeof(Stream *)));
    if (named == nullptr || roots == nullptr || walk->streams == nullptr ||
        walk->active == nullptr) {
        free(roots);
        return false;
    }
    named->named = true;
    named->name_prefix_length = named->shown_prefix_length = named->key_prefix_length = 0;
    set_named_place(&named->place);
    size_t root_count = 0;
    bool kept = true;
    for (size_t i = 0; kept && i < count; ++i) {
        const size_t length = path_length(paths[i]);
        if (!is_folder(paths[i])) {  // a folder's node, or a named file's entry
            kept = add_named_file(named, paths[i], length, matched != nullptr && matched[i]);
            continue;
        }
        size_t name_length = 0;
        char *name = name_of(paths[i], length, &name_length);
        WalkFolder *root = name != nullptr
                               ? make_folder(walk, nullptr, name, name_length, paths[i], length)
                               : nullptr;
        free(name);
        kept = root != nullptr;
        if (kept)
            roots[root_count++] = root;
    }
    if (kept && named->count != 0) {
        settle_items(named);
        lock(walk->lock);
        ++walk->folders_left;  // publish_listing counts it listed
        named->state = kFolderListing;
        publish_listing(walk, named, true);
        unlock(walk->lock);
        Stream *stream = &walk->streams[walk->stream_count++];
        kept = push_frame(stream, named, true);
        stream->lower_key = stream->lower_name = "";
    }
    walk->folders_given = root_count;
    if (kept && root_count > 1)
        // NOLINTNEXTLINE(bugprone-sizeof-expression): an array of pointers
        qsort(roots, root_count, sizeof *roots, compare_roots);
    lock(walk->lock);
    walk->folders_left += root_count;
    // On the stack last first; a stream for each.
    for (size_t i = root_count; kept && i-- > 0;) {
        kept = reserve(&walk->stack, &walk->stack_capacity, walk->stack_count + 1);
        if (kept)
            walk->stack[walk->stack_count++] = roots[i];
    }
    unlock(walk->lock);
    for (size_t i = 0; kept && i < root_count; ++i)
        kept = start_root_stream(&walk->streams[walk->stream_count++], roots[i]);
    if (named->count == 0) {
        lock(walk->lock);
        free_folder(walk, named);
        unlock(walk->lock);
    }
    free(roots);
    return kept;
}

Walk *start_walk(const path_char *const *paths, size_t count, const WalkOptions *options)
{
    Walk *walk = static_cast<Walk *>(calloc(1, sizeof(Walk)));
    if (walk == nullptr)
        return nullptr;
    walk->lock = make_lock();
    walk->work = make_condition();
    walk->done = make_condition();
    walk->globs = options->globs;
    walk->glob_count = options->glob_count;
    for (size_t i = 0; i < walk->glob_count; ++i)
        walk->globs_anchored = walk->globs_anchored || walk->globs[i].anchored;
    walk->hidden = options->hidden;
    walk->depth_limited = options->depth_limited;
    walk->max_depth = options->max_depth;
    walk->left_out.any = options->leave_out;
    walk->left_out.file = options->leave_out_file;
    if (walk->lock == nullptr || walk->work == nullptr || walk->done == nullptr ||
        !start_streams(walk, paths, count, options->matched)) {
        end_walk(walk);
        return nullptr;
    }
    unsigned threads = options->threads != 0 ? options->threads : processor_count();
    if (threads > kMostThreads)
        threads = kMostThreads;
    // Each thread keeps descriptors of folders and needs two more at once
    // (a file's, or a listing's, and one on the way): where the threads
    // share one table of descriptors, fewer threads share the free ones;
    // with a table each, each has them all.
    const size_t free_count = free_descriptors();
    if (threads > free_count / kLeastDescriptors)
        threads = free_count / kLeastDescriptors > 1
                      ? static_cast<unsigned>(free_count / kLeastDescriptors)
                      : 1;
    walk->kept_alone = free_count - (kLeastDescriptors - 1);
    walk->kept_shared = free_count / threads - (kLeastDescriptors - 1);
    limit_thread_arenas();
    // The caller's thread reads too, as the writer waits.
    for (unsigned i = 1; i < threads; ++i) {
        Thread *thread = start_thread(run_worker, walk);
        if (thread == nullptr)
            break;  // fewer threads: the same rows
        walk->threads[walk->thread_count++] = thread;
    }
    // Each thread takes its table of descriptors before any folder is
    // opened, so that none copies another's.
    lock(walk->lock);
    while (walk->threads_ready < walk->thread_count)
        wait(walk->done, walk->lock);
    const bool alone = walk->threads_sharing == 0;
    unlock(walk->lock);
    walk->writer = start_opener(alone ? walk->kept_alone : walk->kept_shared);
    if (walk->writer == nullptr) {
        end_walk(walk);
        return nullptr;
    }
    return walk;
}

// Moves the stream whose row was handed out last on to its next row; a
// stream that has none leaves the active ones.
static void advance_taken(Walk *walk)
{
    Stream *taken = walk->taken;
    walk->taken = nullptr;
    if (taken == nullptr || advance(walk, taken))
        return;
    for (size_t i = 0; i < walk->active_count; ++i) {
        if (walk->active[i] == taken) {
            walk->active[i] = walk->active[--walk->active_count];
            return;
        }
    }
}

// The active stream whose row comes first, or nullptr.
static Stream *first_stream(const Walk *walk)
{
    Stream *first = nullptr;
    for (size_t i = 0; i < walk->active_count; ++i) {
        if (first == nullptr || compare_heads(walk->active[i], first) < 0)
            first = walk->active[i];
    }
    return first;
}

// Whether the next stream joins before first's row: once the rows reach
// where its rows begin.
static bool next_stream_joins(const Walk *walk, const Stream *first)
{
    if (walk->next_stream == walk->stream_count)
        return false;
    const Stream *next = &walk->streams[walk->next_stream];
    return first == nullptr ||
           compare_rows(next->lower_key, next->lower_key_length, next->lower_name,
                        next->lower_name_length, first->key.text, first->key_length,
                        first->row.name, first->row.name_length) <= 0;
}

bool next_row(Walk *walk, WalkRow *row)
{
    if (has_failed(walk))
        return false;
    advance_taken(walk);
    for (;;) {
        if (has_failed(walk))
            return false;
        Stream *first = first_stream(walk);
        if (!next_stream_joins(walk, first))
            break;
        Stream *next = &walk->streams[walk->next_stream++];
        if (advance(walk, next))
            walk->active[walk->active_count++] = next;
    }
    Stream *first = first_stream(walk);
    if (first == nullptr)
        return false;
    *row = first->row;
    walk->taken = first;
    return true;
}

bool walk_failed(const Walk *walk)
{
    return has_failed(walk);
}

unsigned long long walk_folders(const Walk *walk)
{
    return walk->folders_given;
}

void end_walk(Walk *walk)
{
    if (walk->lock != nullptr) {
        lock(walk->lock);
        walk->stopping = true;
        if (walk->work != nullptr)
            wake_all(walk->work);
        unlock(walk->lock);
    }
    for (unsigned i = 0; i < walk->thread_count; ++i)
        join_thread(walk->threads[i]);
    for (size_t i = 0; walk->streams != nullptr && i < walk->stream_count; ++i) {
        Stream *stream = &walk->streams[i];
        free(stream->frames);
        free(stream->lower_copy);
        free(stream->name.text);
        free(stream->shown.text);
        free(stream->key.text);
    }
    while (walk->all != nullptr)
        free_folder(walk, walk->all);
    end_opener(walk->writer);
    free(walk->streams);
    free(walk->active);
    free(walk->stack);
    if (walk->lock != nullptr)
        free_lock(walk->lock);
    if (walk->work != nullptr)
        free_condition(walk->work);
    if (walk->done != nullptr)
        free_condition(walk->done);
    free(walk);
}
