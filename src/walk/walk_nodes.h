// SPDX-License-Identifier: MIT
// The walk that streams (start_walk), inside: its folders' nodes and their
// entries, shared by the pool that lists and reads them (walk_pool.cpp),
// the writer that hands out rows in order (walk_order.cpp) and each
// platform's listing (files_posix.cpp, files_win32.cpp).
//
// Each folder is a node, listed once, its entries sorted on their own.
// Reading is handed out in chunks of a folder's entries. Workers take the
// oldest listed folder's chunks first, else the first folder in order still
// to list (the top of a stack, onto which a folder's subfolders go in
// reverse order), but list no more while a window of entries waits for
// the writer. The writer, which reads too where one thread is asked for,
// does itself whatever the row it needs still waits for, so that it never
// waits on work that no thread has taken. One lock guards the shared state.
//
// Each thread opens the folders that it lists and reads itself, and keeps a
// bounded number of their descriptors (an Opener, each platform's): none is
// handed from one thread to another, so that on Linux each thread can have
// a table of descriptors of its own, and no descriptor limit turns into an
// error.
#ifndef TOLVARIN_WALK_NODES_H
#define TOLVARIN_WALK_NODES_H

#include <stddef.h>

#include "file_list.h"
#include "file_prefix.h"
#include "threads.h"

enum { kChunk = 32 };        // entries read as one piece of work
enum { kWindow = 1 << 15 };  // entries listed ahead of the writer, at most
enum { kMostThreads = 256 };
// A node's first room for texts and entries: small, as a deep chain of
// folders holds a node for each, most of them with one entry.
enum { kFirstText = 64, kFirstItems = 2 };
enum ItemType : unsigned char { kItemFile, kItemFolder, kItemNamedFile };
enum FolderState { kFolderPending, kFolderListing, kFolderListed };
enum ChunkState : unsigned char { kChunkFree, kChunkTaken, kChunkDone };

struct WalkFolder;

// An entry of a listed folder: its name, shown name and sort key (its last
// part only; the folder's node holds the part before it) and what reading
// it found.
struct WalkItem {
    size_t name_at, shown_at, key_at;  // in the folder's text while it is listed
    const char *name, *shown, *key;    // the same, once it is
    size_t name_length, shown_length, key_length;
    WalkFolder *folder;  // a subfolder's node
    unsigned long long size;
    int error;
    bool read, size_known;
    ItemType type;
    signed char record[kRecordSize];
    ItemPlace place;  // what the platform keeps of it (platform.h)
};

struct WalkFolder {
    WalkFolder *parent;  // the folder it is in; nullptr: a path given
    // Its own part of the names (its name in its parent, or the path as
    // given), shown name and key, each with the separator that joins an
    // entry to it (prefix) and without (own, for a row of the folder
    // itself), then its entries' texts. A row's whole name is its folders'
    // parts, from the path given down, then its own: memory grows with the
    // depth, not with its square.
    char *text;
    size_t text_length, text_capacity;
    size_t name_prefix_length, own_name_length;
    unsigned depth;  // 0 for a path given, 1 for its subfolders and so on
    size_t shown_at, shown_prefix_length, own_shown_length;
    size_t key_at, key_prefix_length, own_key_length;
    path_char *path;        // to open it: in its parent's descriptor, or as given
    FolderPlace place;      // what the platform lists and opens it by (platform.h)
    unsigned long long id;  // never the same for two nodes, as addresses can be
    FolderState state;
    int error;  // why it could not be listed, in full or at all
    WalkItem *items;
    size_t count, capacity;
    unsigned char *chunks;
    size_t chunk_count, next_chunk;
    bool named;                               // the files named on their own
    WalkFolder *ready_previous, *ready_next;  // in the list of folders with chunks to take
    bool in_ready;
    WalkFolder *all_previous, *all_next;  // every node, to free
};

// The writer's cursors (walk_order.cpp).
struct Stream;
// A thread's own descriptors of folders (each platform's).
struct Opener;

struct Walk {
    Lock *lock;
    Condition *work;  // workers wait here for work
    Condition *done;  // the writer waits here for a listing or a chunk
    Thread *threads[kMostThreads];
    unsigned thread_count;
    bool stopping;
    bool failed;  // memory ran out: atomic, as the writer reads it without the lock
    LeftOut left_out;
    const Glob *globs;
    size_t glob_count;
    bool globs_anchored;  // some glob is matched against whole paths
    bool hidden;          // WalkOptions' hidden, depth_limited and max_depth
    bool depth_limited;
    unsigned max_depth;
    WalkFolder **stack;  // folders to list, the first in order on top
    size_t stack_count, stack_capacity;
    WalkFolder *ready_first, *ready_last;
    WalkFolder *all;
    size_t window;
    unsigned long long files_read, folders_left, folders_given, folders_made;
    Stream *streams;
    size_t stream_count, next_stream;
    Stream **active;
    size_t active_count;
    Stream *taken;   // the stream whose row was handed out last
    Opener *writer;  // the caller's thread's descriptors of folders
    // The most descriptors of folders that a thread keeps, with a table of
    // its own and where threads share one; the threads started and ready,
    // and how many of them share the caller's table.
    size_t kept_alone, kept_shared;
    unsigned threads_ready, threads_sharing;
};

// Whether memory ran out, in a worker or in the writer.
inline void mark_failed(Walk *walk)
{
    __atomic_store_n(&walk->failed, true, __ATOMIC_RELAXED);
}

inline bool has_failed(const Walk *walk)
{
    return __atomic_load_n(&walk->failed, __ATOMIC_RELAXED);
}

// The pool (walk_pool.cpp).

// A folder's node, pending: name is its name as given and found, path the
// path to open it by (its name in its parent, or as given; on Windows the
// whole path). nullptr where memory ran out.
WalkFolder *make_folder(Walk *walk, WalkFolder *parent, const char *name, size_t name_length,
                        const path_char *path, size_t path_length);
// Frees a node; with the lock held.
void free_folder(Walk *walk, WalkFolder *folder);
// Adds an entry to a folder being listed; false where memory ran out.
bool add_item(WalkFolder *folder, const char *name, size_t length, ItemType type);
// Once a folder is listed its texts stay where they are: the entries point
// into them, and are sorted.
void settle_items(WalkFolder *folder);
// Whether a walk leaves out an entry of a folder being listed, a file or a
// folder: past the depth asked for, or by the globs.
bool left_out_by_globs(const Walk *walk, const WalkFolder *folder, const char *name, size_t length,
                       bool is_folder);
// Makes a listed folder's work known; with the lock held.
void publish_listing(Walk *walk, WalkFolder *folder, bool kept);
// What reading an item's file found, kept in the item.
void keep_item_prefix(WalkItem *item, const FilePrefix *prefix);
// A worker thread's run: it lists and reads until the walk stops.
void run_worker(void *argument);
// The writer's waits: a folder listed, a chunk read, doing either itself
// where no thread has taken it. see_listed with the lock held.
void see_listed(Walk *walk, WalkFolder *folder);
void see_read(Walk *walk, WalkFolder *folder, size_t index);

// Each platform's (files_posix.cpp, files_win32.cpp).

// Lists a folder claimed for it, opened by the thread's opener: its
// entries become items (folder->error says why it could not be listed, in
// full or at all). False where memory ran out.
bool list_walk_folder(Walk *walk, Opener *opener, WalkFolder *folder);
// Reads the files among a listed folder's items first to end (not
// included), into them (keep_item_prefix).
void read_items(const Walk *walk, Opener *opener, WalkFolder *folder, size_t first, size_t end);
// A listed folder's subfolder's node, from its item (whose name is its own).
WalkFolder *make_subfolder(Walk *walk, WalkFolder *folder, const WalkItem *item);
// A new node's place: none yet (clear_place), then kept from its path
// (keep_place, false where memory ran out); freed with the node.
void clear_place(FolderPlace *place);
bool keep_place(FolderPlace *place, const path_char *path, size_t path_length);
void free_place(FolderPlace *place, bool named);
// The place of the files named on their own: the current folder.
void set_named_place(FolderPlace *place);
// A named file's path, kept where its item must open it by.
bool keep_named_place(WalkFolder *named, const path_char *path, size_t length);
// The descriptors that the walk may hold at once, the limit raised as far
// as the system lets it first.
size_t free_descriptors();
// The least that a thread needs: a folder's kept, and a file's or a
// listing's, and one on the way.
enum { kLeastDescriptors = 3 };
// Gives the calling thread a table of descriptors of its own, where the
// system has and allows it (Linux's unshare(CLONE_FILES)); false where its
// table stays the one the process shares.
bool own_descriptor_table();
// A thread's opener, keeping at most capacity descriptors of folders
// (nullptr where memory ran out); ended, it closes them.
Opener *start_opener(size_t capacity);
void end_opener(Opener *opener);

#endif
