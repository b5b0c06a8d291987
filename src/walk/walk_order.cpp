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

// The writer's place in a group of folders whose names tie (usually one):
// their entries merged in order, as slots.
struct Slot {
    WalkFolder *member;
    WalkItem *item;  // nullptr: the member's own row (it could not be listed)
};

struct Frame {
    WalkFolder **members;
    size_t member_count;
    Slot *slots;
    size_t slot_count, at;
    bool built;
    bool own_rows_done;  // the members' own rows, written on entry or by the parent's tie
    size_t own_at;
    Slot *tie;  // entries of the parent that tie with a subfolder's own rows
    size_t tie_count, tie_at;
    bool next_own_rows_done;  // for the subgroup that the tie ran into
    // Where its members are more than one: each member's whole name with
    // its separator (in prefixes, at prefix_at[m], prefix_length[m] long),
    // to compare names across them.
    char *prefixes;
    size_t *prefix_at, *prefix_length;
};

// The writer's cursor over what one path given stands for (or a group of
// paths given whose names tie, or the files named on their own).
struct Stream {
    Frame *frames;
    size_t depth, frames_capacity;
    WalkFolder **roots;  // the paths given, for their rows "no files"
    size_t root_count, empty_at;
    unsigned long long rows;
    bool has_row, done;
    WalkRow row;
    Joined<char> name, shown, key;  // the row's texts
    size_t key_length;
    unsigned long long laid;  // the folder whose whole name they begin with (its id), or 0
    // Where its rows begin in order (none before): for merging streams. A
    // copy of its first root's key and name (lower_copy), as the root's own
    // text grows, and moves, while a thread lists it.
    const char *lower_key, *lower_name;
    size_t lower_key_length, lower_name_length;
    char *lower_copy;
};

// Compares a + b with c + d, bytes as unsigned.
static int compare_joined(const char *a, size_t a_length, const char *b, size_t b_length,
                          const char *c, size_t c_length, const char *d, size_t d_length)
{
    size_t i = 0, j = 0;
    const size_t left = a_length + b_length, right = c_length + d_length;
    while (i < left && j < right) {
        const unsigned char x = static_cast<unsigned char>(i < a_length ? a[i] : b[i - a_length]);
        const unsigned char y = static_cast<unsigned char>(j < c_length ? c[j] : d[j - c_length]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    return i < left ? 1 : j < right ? -1 : 0;
}

static bool push_frame(Stream *stream, WalkFolder *const *members, size_t count, bool own_rows_done)
{
    if (!reserve(&stream->frames, &stream->frames_capacity, stream->depth + 1))
        return false;
    Frame *frame = &stream->frames[stream->depth];
    memset(frame, 0, sizeof *frame);
    frame->members = static_cast<WalkFolder **>(malloc(count * sizeof(WalkFolder *)));
    if (frame->members == nullptr)
        return false;
    memcpy(frame->members, members, count * sizeof(WalkFolder *));
    frame->member_count = count;
    frame->own_rows_done = own_rows_done;
    ++stream->depth;
    return true;
}

// The frame whose slots are being sorted (qsort takes no context).
static const Frame *sorting_frame = nullptr;

// A slot's row's whole name, as the folder that holds it (a member of the
// sorting frame, or none for a path given) and its own part after that.
static void slot_name(const Slot *slot, const WalkFolder **holder, const char **own,
                      size_t *own_length)
{
    *holder = slot->item ? slot->member : slot->member->parent;
    *own = slot->item ? slot->item->name : slot->member->text;
    *own_length = slot->item ? slot->item->name_length : slot->member->own_name_length;
}

static void holder_prefix(const WalkFolder *holder, const char **prefix, size_t *length)
{
    *prefix = "";
    *length = 0;
    const Frame *frame = sorting_frame;
    for (size_t m = 0; holder != nullptr && frame->prefixes != nullptr && m < frame->member_count;
         ++m) {
        if (frame->members[m] == holder) {
            *prefix = frame->prefixes + frame->prefix_at[m];
            *length = frame->prefix_length[m];
        }
    }
}

// The whole names of two slots' rows, for the comparisons across folders.
static int compare_slot_names(const Slot *a, const Slot *b)
{
    const WalkFolder *a_holder, *b_holder;
    const char *a_own, *b_own;
    size_t a_length, b_length;
    slot_name(a, &a_holder, &a_own, &a_length);
    slot_name(b, &b_holder, &b_own, &b_length);
    if (a_holder == b_holder)
        return compare_bytes(a_own, a_length, b_own, b_length);
    const char *a_prefix, *b_prefix;
    size_t a_prefix_length, b_prefix_length;
    holder_prefix(a_holder, &a_prefix, &a_prefix_length);
    holder_prefix(b_holder, &b_prefix, &b_prefix_length);
    return compare_joined(a_prefix, a_prefix_length, a_own, a_length, b_prefix, b_prefix_length,
                          b_own, b_length);
}

// The whole name of a folder, with its separator: its folders' parts from
// the path given down, then its own. Measures it where text is nullptr.
static size_t whole_name(const WalkFolder *folder, char *text)
{
    size_t length = 0;
    for (const WalkFolder *up = folder; up != nullptr; up = up->parent)
        length += up->name_prefix_length;
    size_t at = length;
    for (const WalkFolder *up = folder; text != nullptr && up != nullptr; up = up->parent) {
        at -= up->name_prefix_length;
        memcpy(text + at, up->text, up->name_prefix_length);
    }
    return length;
}

// Where a frame's members are more than one: their whole names, for
// compare_slot_names.
static bool keep_prefixes(Frame *frame)
{
    if (frame->member_count < 2)
        return true;
    frame->prefix_at = static_cast<size_t *>(malloc(frame->member_count * sizeof(size_t)));
    frame->prefix_length = static_cast<size_t *>(malloc(frame->member_count * sizeof(size_t)));
    if (frame->prefix_at == nullptr || frame->prefix_length == nullptr)
        return false;
    size_t total = 0;
    for (size_t m = 0; m < frame->member_count; ++m) {
        frame->prefix_at[m] = total;
        frame->prefix_length[m] = whole_name(frame->members[m], nullptr);
        total += frame->prefix_length[m];
    }
    frame->prefixes = static_cast<char *>(malloc(total + 1));
    if (frame->prefixes == nullptr)
        return false;
    for (size_t m = 0; m < frame->member_count; ++m)
        (void)whole_name(frame->members[m], frame->prefixes + frame->prefix_at[m]);
    return true;
}

static int compare_slots(const void *left, const void *right)
{
    const Slot *a = static_cast<const Slot *>(left);
    const Slot *b = static_cast<const Slot *>(right);
    const int order =
        compare_bytes(a->item->key, a->item->key_length, b->item->key, b->item->key_length);
    if (order != 0)
        return order;
    if (a->item->type != b->item->type)
        return a->item->type == kItemFolder ? 1 : -1;
    return compare_slot_names(a, b);
}

static int compare_slot_rows(const void *left, const void *right)
{
    return compare_slot_names(static_cast<const Slot *>(left), static_cast<const Slot *>(right));
}

// Builds a frame's slots: its members listed, their entries merged.
static bool build_frame(Walk *walk, Frame *frame)
{
    size_t count = 0;
    lock(walk->lock);
    for (size_t m = 0; m < frame->member_count; ++m) {
        see_listed(walk, frame->members[m]);
        count += frame->members[m]->count;
    }
    const bool was_full = walk->window >= kWindow;
    walk->window -= count;
    if (was_full && walk->window < kWindow)
        wake_all(walk->work);
    unlock(walk->lock);
    frame->built = true;
    frame->slots = static_cast<Slot *>(malloc((count + 1) * sizeof(Slot)));
    if (frame->slots == nullptr)
        return false;
    for (size_t m = 0; m < frame->member_count; ++m) {
        WalkFolder *member = frame->members[m];
        for (size_t i = 0; i < member->count; ++i)
            frame->slots[frame->slot_count++] = Slot{member, &member->items[i]};
    }
    if (frame->member_count > 1) {
        if (!keep_prefixes(frame))
            return false;
        sorting_frame = frame;
        qsort(frame->slots, frame->slot_count, sizeof(Slot), compare_slots);
        sorting_frame = nullptr;
    }
    return true;
}

static bool keys_equal(const WalkItem *a, const WalkItem *b)
{
    return a->key_length == b->key_length && memcmp(a->key, b->key, a->key_length) == 0;
}

// Lays a folder's whole name, shown name and key, each with its separator,
// at the start of the stream's texts: after its parent's where they hold
// that, else from its folders' parts, from the path given down.
static bool lay_prefix(Stream *stream, const WalkFolder *folder)
{
    Joined<char> *name = &stream->name, *shown = &stream->shown, *key = &stream->key;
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
    size_t name_length = top ? name->folder_length : 0;
    size_t shown_length = top ? shown->folder_length : 0;
    size_t key_length = top ? key->folder_length : 0;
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

// The row of a slot, into the stream's row: an entry's name after its
// folder's whole name, a folder's own row after the one it is in.
static bool make_row(Stream *stream, const Slot *slot)
{
    const WalkFolder *member = slot->member;
    const WalkItem *item = slot->item;
    WalkRow *row = &stream->row;
    Joined<char> *name = &stream->name, *shown = &stream->shown, *key = &stream->key;
    if (!lay_prefix(stream, item ? member : member->parent) ||
        !end_joined(name, item ? item->name : member->text,
                    item ? item->name_length : member->own_name_length) ||
        !end_joined(shown, item ? item->shown : member->text + member->shown_at,
                    item ? item->shown_length : member->own_shown_length) ||
        !end_joined(key, item ? item->key : member->text + member->key_at,
                    item ? item->key_length : member->own_key_length))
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

// Frees a frame that the writer is done with, and its members' nodes.
static void pop_frame(Walk *walk, Stream *stream)
{
    Frame *frame = &stream->frames[--stream->depth];
    lock(walk->lock);
    for (size_t m = 0; m < frame->member_count; ++m)
        free_folder(walk, frame->members[m]);
    unlock(walk->lock);
    free(frame->members);
    free(frame->slots);
    free(frame->tie);
    free(frame->prefixes);
    free(frame->prefix_at);
    free(frame->prefix_length);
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

static bool advance_rows(Walk *walk, Stream *stream)
{
    stream->has_row = false;
    while (stream->depth != 0) {
        Frame *frame = &stream->frames[stream->depth - 1];
        if (!frame->built && !build_frame(walk, frame))
            return false;
        if (!frame->own_rows_done) {
            while (frame->own_at < frame->member_count && frame->members[frame->own_at]->error == 0)
                ++frame->own_at;
            if (frame->own_at < frame->member_count) {
                const Slot own = {frame->members[frame->own_at++], nullptr};
                return make_row(stream, &own);
            }
            frame->own_rows_done = true;
        }
        if (frame->tie_at < frame->tie_count) {
            const Slot slot = frame->tie[frame->tie_at++];
            if (slot.item != nullptr)
                see_read(walk, slot.member, static_cast<size_t>(slot.item - slot.member->items));
            return make_row(stream, &slot);
        }
        if (frame->at == frame->slot_count) {
            // The rows of the paths given that gave none: "no files".
            if (stream->depth == 1 && stream->rows == 0 && stream->empty_at < stream->root_count) {
                const Slot own = {stream->roots[stream->empty_at++], nullptr};
                if (!make_row(stream, &own))
                    return false;
                stream->row.kind = kEntryEmptyFolder;
                --stream->rows;
                return true;
            }
            pop_frame(walk, stream);
            continue;
        }
        const Slot slot = frame->slots[frame->at];
        if (slot.item->type != kItemFolder) {
            // Files whose keys tie with a subfolder's that could not be
            // listed: its own row goes among them by the bytes of the names.
            size_t end = frame->at + 1;
            while (end < frame->slot_count && frame->slots[end].item->type != kItemFolder &&
                   keys_equal(frame->slots[end].item, slot.item))
                ++end;
            size_t folders = end;
            while (folders < frame->slot_count && keys_equal(frame->slots[folders].item, slot.item))
                ++folders;
            if (folders != end) {
                size_t count = end - frame->at + folders - end;
                lock(walk->lock);
                for (size_t i = end; i < folders; ++i)
                    see_listed(walk, frame->slots[i].item->folder);
                unlock(walk->lock);
                free(frame->tie);
                frame->tie = static_cast<Slot *>(malloc(count * sizeof(Slot)));
                if (frame->tie == nullptr)
                    return false;
                frame->tie_count = frame->tie_at = 0;
                for (size_t i = frame->at; i < end; ++i)
                    frame->tie[frame->tie_count++] = frame->slots[i];
                for (size_t i = end; i < folders; ++i) {
                    WalkFolder *folder = frame->slots[i].item->folder;
                    if (folder->error != 0)
                        frame->tie[frame->tie_count++] = Slot{folder, nullptr};
                }
                sorting_frame = frame;
                qsort(frame->tie, frame->tie_count, sizeof(Slot), compare_slot_rows);
                sorting_frame = nullptr;
                frame->at = end;
                frame->next_own_rows_done = true;
                continue;
            }
            see_read(walk, slot.member, static_cast<size_t>(slot.item - slot.member->items));
            ++frame->at;
            return make_row(stream, &slot);
        }
        // A subfolder, with those whose keys tie with it.
        size_t end = frame->at + 1;
        while (end < frame->slot_count && keys_equal(frame->slots[end].item, slot.item))
            ++end;
        WalkFolder *members[64];
        WalkFolder **group =
            end - frame->at <= 64
                ? members
                : static_cast<WalkFolder **>(malloc((end - frame->at) * sizeof(WalkFolder *)));
        if (group == nullptr)
            return false;
        size_t count = 0;
        for (size_t i = frame->at; i < end; ++i)
            group[count++] = frame->slots[i].item->folder;
        const bool own_rows_done = frame->next_own_rows_done;
        frame->next_own_rows_done = false;
        frame->at = end;
        const bool pushed = push_frame(stream, group, count, own_rows_done);
        if (group != members)
            free(group);
        if (!pushed)
            return false;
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

// The paths given that are folders, by key; those whose keys tie are one
// stream.
static int compare_roots(const void *left, const void *right)
{
    const WalkFolder *a = *static_cast<WalkFolder *const *>(left);
    const WalkFolder *b = *static_cast<WalkFolder *const *>(right);
    const int order = compare_bytes(a->text + a->key_at, a->key_prefix_length, b->text + b->key_at,
                                    b->key_prefix_length);
    if (order != 0)
        return order;
    return compare_rows(a->text + a->key_at, a->own_key_length, a->text, a->own_name_length,
                        b->text + b->key_at, b->own_key_length, b->text, b->own_name_length);
}

static bool same_root_key(const WalkFolder *a, const WalkFolder *b)
{
    return a->key_prefix_length == b->key_prefix_length &&
           memcmp(a->text + a->key_at, b->text + b->key_at, a->key_prefix_length) == 0;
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

static bool start_streams(Walk *walk, const path_char *const *paths, size_t count,
                          const bool *matched)
{
    static const path_char kNoPath[] = {0};
    WalkFolder *named = make_folder(walk, nullptr, "", 0, kNoPath, 0);
    WalkFolder **roots = static_cast<WalkFolder **>(malloc((count + 1) * sizeof(WalkFolder *)));
    walk->streams = static_cast<Stream *>(calloc(count + 1, sizeof(Stream)));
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
        WalkFolder *root =
            name ? make_folder(walk, nullptr, name, name_length, paths[i], length) : nullptr;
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
        kept = push_frame(stream, &named, 1, true);
        stream->lower_key = stream->lower_name = "";
    }
    walk->folders_given = root_count;
    if (kept && root_count > 1)
        qsort(roots, root_count, sizeof(WalkFolder *), compare_roots);
    lock(walk->lock);
    walk->folders_left += root_count;
    // On the stack last first; a stream for each group that ties.
    for (size_t i = root_count; kept && i-- > 0;) {
        kept = reserve(&walk->stack, &walk->stack_capacity, walk->stack_count + 1);
        if (kept)
            walk->stack[walk->stack_count++] = roots[i];
    }
    unlock(walk->lock);
    for (size_t i = 0; kept && i < root_count;) {
        size_t end = i + 1;
        while (end < root_count && same_root_key(roots[i], roots[end]))
            ++end;
        Stream *stream = &walk->streams[walk->stream_count++];
        kept = push_frame(stream, roots + i, end - i, false);
        stream->roots = static_cast<WalkFolder **>(malloc((end - i) * sizeof(WalkFolder *)));
        kept = kept && stream->roots != nullptr;
        const WalkFolder *root = roots[i];
        stream->lower_copy =
            static_cast<char *>(malloc(root->own_key_length + root->own_name_length + 1));
        kept = kept && stream->lower_copy != nullptr;
        if (kept) {
            memcpy(stream->roots, roots + i, (end - i) * sizeof(WalkFolder *));
            stream->root_count = end - i;
            memcpy(stream->lower_copy, root->text + root->key_at, root->own_key_length);
            memcpy(stream->lower_copy + root->own_key_length, root->text, root->own_name_length);
            stream->lower_key = stream->lower_copy;
            stream->lower_key_length = root->own_key_length;
            stream->lower_name = stream->lower_copy + root->own_key_length;
            stream->lower_name_length = root->own_name_length;
        }
        i = end;
    }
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

bool next_row(Walk *walk, WalkRow *row)
{
    if (has_failed(walk))
        return false;
    Stream *taken = walk->taken;
    walk->taken = nullptr;
    if (taken != nullptr && !advance(walk, taken)) {
        for (size_t i = 0; i < walk->active_count; ++i) {
            if (walk->active[i] == taken) {
                walk->active[i] = walk->active[--walk->active_count];
                break;
            }
        }
    }
    if (has_failed(walk))
        return false;
    for (;;) {
        Stream *first = nullptr;
        for (size_t i = 0; i < walk->active_count; ++i) {
            if (first == nullptr || compare_heads(walk->active[i], first) < 0)
                first = walk->active[i];
        }
        // A stream joins once the rows reach where its rows begin.
        if (walk->next_stream < walk->stream_count) {
            Stream *next = &walk->streams[walk->next_stream];
            if (first == nullptr ||
                compare_rows(next->lower_key, next->lower_key_length, next->lower_name,
                             next->lower_name_length, first->key.text, first->key_length,
                             first->row.name, first->row.name_length) <= 0) {
                ++walk->next_stream;
                if (advance(walk, next))
                    walk->active[walk->active_count++] = next;
                if (has_failed(walk))
                    return false;
                continue;
            }
        }
        if (first == nullptr)
            return false;
        *row = first->row;
        walk->taken = first;
        return true;
    }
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
        while (stream->depth != 0) {
            Frame *frame = &stream->frames[--stream->depth];
            free(frame->members);
            free(frame->slots);
            free(frame->tie);
            free(frame->prefixes);
            free(frame->prefix_at);
            free(frame->prefix_length);
        }
        free(stream->frames);
        free(stream->roots);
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
