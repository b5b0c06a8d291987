// SPDX-License-Identifier: MIT
#include "file_prefix.h"

#include <errno.h>
#include <string.h>

#include "files.h"

const char *error_text(int error)
{
    if (error == kErrorChanged)
        return "changed while it was read";
    if (error == kErrorNotRegular)
        return "not a regular file";
    if (error == kErrorNoMatch)
        return "no file matches";
    const char *platform_words = platform_error_text(error);
    if (platform_words != nullptr)
        return platform_words;
    if (error == kErrorOutputFile)
        return "the output file, left out";
    return strerror(error);
}

static bool is_left_out(const LeftOut *left_out, int file, const FileFacts *info)
{
    FileIdentity identity;
    return left_out != nullptr && left_out->any && file_identity(file, info, &identity) &&
           identity.device == left_out->file.device && identity.index == left_out->file.index;
}

void read_prefix(Opener *opener, int folder, const path_char *path, bool walked,
                 const LeftOut *left_out, FilePrefix *prefix)
{
    memset(prefix, 0, sizeof *prefix);
    FileFacts info;
    int open_error = 0;
    const int file = open_file(opener, folder, path, walked, &open_error);
    if (file < 0) {
        prefix->error = open_error;
        // The size of a file that may not be read is still known.
        if (path_facts(folder, path, &info) == 0 && info.regular) {
            prefix->size = info.size;
            prefix->size_known = true;
        }
        return;
    }
    if (file_facts(file, &info) != 0) {
        prefix->error = errno;
        close_file(file);
        return;
    }
    const bool regular = info.regular;
    if (info.folder) {
        prefix->error = EISDIR;
        close_file(file);
        return;
    }
    if (walked && !regular) {
        prefix->error = kErrorNotRegular;
        close_file(file);
        return;
    }
    if (walked && is_left_out(left_out, file, &info)) {
        prefix->error = kErrorOutputFile;
        close_file(file);
        return;
    }
    // A regular file of size 0 may still give bytes (those of /proc): it is
    // read as what it gives, as a pipe is.
    const bool as_stream = !regular || info.size == 0;
    const size_t wanted = sizeof prefix->bytes;
    size_t got = 0;
    long last;
    // A regular file gives what it holds in one read; anything else named
    // on its own (a pipe) is read until it ends or gives the record.
    do {
        last = read_bytes(file, prefix->bytes + got, wanted - got);
        if (last > 0)
            got += static_cast<size_t>(last);
    } while (as_stream && last > 0 && got < wanted);
    const int read_error = errno;
    close_file(file);
    // A regular file's size is known even where its read fails.
    if (regular) {
        prefix->size = info.size;
        prefix->size_known = true;
    }
    if (last < 0) {
        memset(prefix->bytes, 0, wanted);
        prefix->error = read_error;
        return;
    }
    if (as_stream) {
        prefix->size = got;
        prefix->size_known = true;
        prefix->read = true;
        return;
    }
    const size_t expected = prefix->size < wanted ? static_cast<size_t>(prefix->size) : wanted;
    if (got != expected) {
        memset(prefix->bytes, 0, wanted);
        prefix->error = kErrorChanged;
        return;
    }
    prefix->read = true;
}
