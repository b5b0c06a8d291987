// SPDX-License-Identifier: MIT
#include "levels.h"

#include <cstdlib>
#include <cstring>

// Level code to level name; each name in a slot of ten characters.
static const char kLevelNames[][10] = {"High", "Med", "Low"};
static const int kLevelCount = sizeof kLevelNames / sizeof kLevelNames[0];

static std::FILE *open_for_binary_read(const path_char *name)
{
#ifdef _WIN32
    return _wfopen(name, L"rb");
#else
    return std::fopen(name, "rb");
#endif
}

LoadResult load_read_window(const path_char *name, unsigned char **window)
{
    *window = nullptr;
    std::FILE *file = open_for_binary_read(name);
    if (file == nullptr)
        return kLoadOpenFailed;
    unsigned char *buffer = static_cast<unsigned char *>(std::calloc(kReadWindowSize, 1));
    if (buffer == nullptr) {
        (void)std::fclose(file);
        return kLoadNoMemory;
    }
    // A short read is no failure: what it does not fill stays zero, so the
    // count is not needed.
    const std::size_t bytes_read = std::fread(buffer, 1, kReadWindowSize, file);
    (void)bytes_read;
    const bool read_failed = std::ferror(file) != 0;
    (void)std::fclose(file);
    if (read_failed) {
        std::free(buffer);
        return kLoadReadFailed;
    }
    *window = buffer;
    return kLoadOk;
}

void take_level_record(const unsigned char *window, signed char *record)
{
    // A byte copy, so that 0x80 to 0xFF become negative codes without an
    // implementation-defined conversion.
    std::memcpy(record, window + kRecordOffset, kRecordSize);
}

const char *level_name(signed char code)
{
    if (code < 0 || code >= kLevelCount)
        return nullptr;
    return kLevelNames[code];
}

static void write_item_line(std::FILE *out, int number, signed char code)
{
    const char *name = level_name(code);
    if (name != nullptr)
        (void)std::fprintf(out, "       %d : %s\n", number, name);
    else
        (void)std::fprintf(out, "       %d : Unknown (%d)\n", number, code);
}

void write_report(std::FILE *out, const signed char *record)
{
    (void)std::fputs("Attacks: \n", out);
    for (std::size_t i = 0; i < kAttackCount; ++i)
        write_item_line(out, static_cast<int>(i + 1), record[i]);
    (void)std::fputs("\n", out);
    (void)std::fputs("Blocks: \n", out);
    for (std::size_t i = 0; i < kBlockCount; ++i)
        write_item_line(out, static_cast<int>(i + 1), record[kAttackCount + i]);
}
