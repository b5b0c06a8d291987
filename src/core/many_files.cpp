// SPDX-License-Identifier: MIT
#include "many_files.h"

#include <string.h>

#include "put_text.h"

// Each function writes through a Sink: what fits in room is written, and
// the total is counted either way, so that a call with no room measures.
struct Sink {
    char *at;
    size_t room;
    size_t total;
};

static void put(Sink *sink, const char *bytes, size_t length)
{
    const size_t fits = length < sink->room ? length : sink->room;
    if (fits != 0) {
        memcpy(sink->at, bytes, fits);
        sink->at += fits;
        sink->room -= fits;
    }
    sink->total += length;
}

static void put_byte(Sink *sink, char byte)
{
    if (sink->room != 0) {
        *sink->at++ = byte;
        --sink->room;
    }
    ++sink->total;
}

// A sink that writes each byte 0 and 1 as two (1 1, 1 2), so that a 0
// written past it (put_field_end) ends a field: a shorter field sorts first.
struct EscapedSink {
    Sink *sink;
};

static void put(EscapedSink *escaped, const char *bytes, size_t length)
{
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != 0 && bytes[i] != 1)
            continue;
        put(escaped->sink, bytes + start, i - start);
        const char escape[2] = {1, static_cast<char>(bytes[i] + 1)};
        put(escaped->sink, escape, 2);
        start = i + 1;
    }
    put(escaped->sink, bytes + start, length - start);
}

static void put_byte(EscapedSink *escaped, char byte)
{
    if (byte != 0 && byte != 1) {
        put_byte(escaped->sink, byte);
        return;
    }
    const char escape[2] = {1, static_cast<char>(byte + 1)};
    put(escaped->sink, escape, 2);
}

// One UTF-8 sequence at the start of bytes: its length and whether it is
// valid. An invalid one is its maximal subpart, as a browser's decoder takes
// it, so that each becomes one U+FFFD.
struct Sequence {
    size_t length;
    bool valid;
};

static Sequence next_sequence(const unsigned char *bytes, size_t length)
{
    const unsigned char lead = bytes[0];
    if (lead < 0x80)
        return {1, true};
    size_t needed = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0)
            lower = 0xA0;
        else if (lead == 0xED)
            upper = 0x9F;  // no UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0)
            lower = 0x90;
        else if (lead == 0xF4)
            upper = 0x8F;  // nothing past U+10FFFF
    } else {
        return {1, false};
    }
    for (size_t i = 1; i <= needed; ++i) {
        if (i == length || bytes[i] < lower || bytes[i] > upper)
            return {i, false};
        lower = 0x80;
        upper = 0xBF;
    }
    return {needed + 1, true};
}

static const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
static const char kHexDigits[] = "0123456789ABCDEF";

size_t shown_name(const char *name, size_t length, char *out, size_t room)
{
    Sink sink = {out, room, 0};
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(name);
    for (size_t i = 0; i < length;) {
        const Sequence sequence = next_sequence(bytes + i, length - i);
        if (sequence.valid)
            put(&sink, name + i, sequence.length);
        else
            put_text(&sink, kReplacement);
        i += sequence.length;
    }
    return sink.total;
}

static void put_escape(Sink *sink, const char *prefix, unsigned char byte)
{
    put(sink, prefix, strlen(prefix));
    put_byte(sink, kHexDigits[byte >> 4]);
    put_byte(sink, kHexDigits[byte & 15]);
}

// The bidirectional controls, each the last byte of its UTF-8 sequence
// after E2 80 (U+202A to U+202E) or E2 81 (U+2066 to U+2069).
static bool is_bidi_control(const unsigned char *bytes, size_t length)
{
    return length == 3 && bytes[0] == 0xE2 &&
           ((bytes[1] == 0x80 && bytes[2] >= 0xAA && bytes[2] <= 0xAE) ||
            (bytes[1] == 0x81 && bytes[2] >= 0xA6 && bytes[2] <= 0xA9));
}

// A lone surrogate as WTF-8 writes it (ED A0..BF 80..BF): on Windows, whose
// names are UTF-16, the only bytes of a name that are not UTF-8.
static bool is_surrogate(const unsigned char *bytes, size_t length)
{
    return length >= 3 && bytes[0] == 0xED && bytes[1] >= 0xA0 && bytes[1] <= 0xBF &&
           bytes[2] >= 0x80 && bytes[2] <= 0xBF;
}

// Whether the sequence of length bytes at the start of bytes is shown
// escaped.
static bool is_escaped(const unsigned char *bytes, size_t length, bool valid)
{
    return !valid || bytes[0] < 0x20 || bytes[0] == 0x7F || bytes[0] == '\\' ||
           (length == 2 && bytes[0] == 0xC2 && bytes[1] < 0xA0) ||  // U+0080 to U+009F
           is_bidi_control(bytes, length);
}

// The Windows form of an escaped character: <U+NNNN>, inside the < and >
// that no Windows name can hold, so that it never reads as part of a name.
static void put_windows_escape(Sink *sink, unsigned code_point)
{
    put_text(sink, "<U+");
    for (int shift = 12; shift >= 0; shift -= 4)
        put_byte(sink, kHexDigits[code_point >> shift & 15]);
    put_byte(sink, '>');
}

// The code point of a valid sequence of length bytes.
static unsigned code_point_of(const unsigned char *bytes, size_t length)
{
    if (length == 1)
        return bytes[0];
    unsigned code_point = bytes[0] & (0x7FU >> length);
    for (size_t i = 1; i < length; ++i)
        code_point = code_point << 6 | (bytes[i] & 0x3FU);
    return code_point;
}

size_t escaped_name(const char *name, size_t length, char *out, size_t room,
                    bool backslash_separates)
{
    Sink sink = {out, room, 0};
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(name);
    for (size_t i = 0; i < length;) {
        const unsigned char *at = bytes + i;
        if (backslash_separates && is_surrogate(at, length - i)) {
            put_windows_escape(&sink, 0xD000U | (at[1] & 0x3FU) << 6 | (at[2] & 0x3FU));
            i += 3;
            continue;
        }
        const Sequence sequence = next_sequence(at, length - i);
        i += sequence.length;
        if (backslash_separates && at[0] == '\\') {
            put_byte(&sink, '\\');  // a separator, the only \ a Windows path holds
        } else if (!is_escaped(at, sequence.length, sequence.valid)) {
            put(&sink, name + (at - bytes), sequence.length);
        } else if (!sequence.valid) {
            // Never in a Windows name, whose names are UTF-16.
            for (size_t j = 0; j < sequence.length; ++j) {
                if (backslash_separates) {
                    put_text(&sink, "<x");
                    put_byte(&sink, kHexDigits[at[j] >> 4]);
                    put_byte(&sink, kHexDigits[at[j] & 15]);
                    put_byte(&sink, '>');
                } else {
                    put_escape(&sink, "\\x", at[j]);
                }
            }
        } else if (backslash_separates) {
            put_windows_escape(&sink, code_point_of(at, sequence.length));
        } else if (at[0] == '\\') {
            put_text(&sink, "\\\\");
        } else if (sequence.length == 1) {
            put_escape(&sink, "\\x", at[0]);
        } else if (sequence.length == 2) {
            put_escape(&sink, "\\u00", at[1]);  // a C1 control
        } else {
            // A bidirectional control, U+202A to U+2069.
            const unsigned low = (at[1] & 0x3FU) << 6 | (at[2] & 0x3FU);
            put_escape(&sink, "\\u20", static_cast<unsigned char>(low & 0xFF));
        }
    }
    return sink.total;
}

// Names that a walked folder leaves out, compared ignoring ASCII case.
static const char *const kLeftOutNames[] = {"desktop.ini", "thumbs.db"};
static const char kReportSuffix[] = ".levels";

static char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

static bool equal_ignoring_case(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    }
    return true;
}

bool left_out_of_folder(const char *name, size_t length)
{
    if (length != 0 && name[0] == '.')
        return true;
    for (const char *left_out : kLeftOutNames) {
        if (strlen(left_out) == length && equal_ignoring_case(name, left_out, length))
            return true;
    }
    const size_t suffix_length = sizeof kReportSuffix - 1;
    return length >= suffix_length &&
           equal_ignoring_case(name + length - suffix_length, kReportSuffix, suffix_length);
}

bool left_out_of_walk(const char *name, size_t length, bool marked_hidden, bool take_hidden)
{
    if (take_hidden)
        return (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
    return marked_hidden || left_out_of_folder(name, length);
}

// The capital letters of two-byte UTF-8 that sorting and globs that ignore
// case fold to small ones: Latin-1, Latin Extended-A, Greek and Cyrillic,
// each range as its first and last code point and what is added to fold it;
// step 2 folds every other code point, as Latin Extended-A alternates
// capital and small letters (and puts its Y with diaeresis apart).
struct CaseRange {
    unsigned short first, last, step, add;
};
static const CaseRange kCaseRanges[] = {
    {0x00C0, 0x00D6, 1, 0x20}, {0x00D8, 0x00DE, 1, 0x20}, {0x0100, 0x012E, 2, 1},
    {0x0132, 0x0136, 2, 1},    {0x0139, 0x0147, 2, 1},    {0x014A, 0x0176, 2, 1},
    {0x0178, 0x0178, 1, 0x87}, {0x0179, 0x017D, 2, 1},    {0x0391, 0x03A1, 1, 0x20},
    {0x03A3, 0x03AB, 1, 0x20}, {0x0400, 0x040F, 1, 0x50}, {0x0410, 0x042F, 1, 0x20},
};

// The accented Latin letters of two-byte UTF-8 (Latin-1 and Latin
// Extended-A), each range as its first and last code point and the base
// letters it sorts as, so that names sort as Explorer shows them: É with E,
// Å with A, ß as ss. Names that then tie are ordered by their bytes.
struct LatinRange {
    unsigned short first, last;
    char base[3];
};
static const LatinRange kLatinRanges[] = {
    {0x00C0, 0x00C5, "a"}, {0x00C6, 0x00C6, "ae"}, {0x00C7, 0x00C7, "c"}, {0x00C8, 0x00CB, "e"},
    {0x00CC, 0x00CF, "i"}, {0x00D0, 0x00D0, "d"},  {0x00D1, 0x00D1, "n"}, {0x00D2, 0x00D6, "o"},
    {0x00D8, 0x00D8, "o"}, {0x00D9, 0x00DC, "u"},  {0x00DD, 0x00DD, "y"}, {0x00DF, 0x00DF, "ss"},
    {0x00E0, 0x00E5, "a"}, {0x00E6, 0x00E6, "ae"}, {0x00E7, 0x00E7, "c"}, {0x00E8, 0x00EB, "e"},
    {0x00EC, 0x00EF, "i"}, {0x00F0, 0x00F0, "d"},  {0x00F1, 0x00F1, "n"}, {0x00F2, 0x00F6, "o"},
    {0x00F8, 0x00F8, "o"}, {0x00F9, 0x00FC, "u"},  {0x00FD, 0x00FD, "y"}, {0x00FF, 0x00FF, "y"},
    {0x0100, 0x0105, "a"}, {0x0106, 0x010D, "c"},  {0x010E, 0x0111, "d"}, {0x0112, 0x011B, "e"},
    {0x011C, 0x0123, "g"}, {0x0124, 0x0127, "h"},  {0x0128, 0x0131, "i"}, {0x0132, 0x0133, "ij"},
    {0x0134, 0x0135, "j"}, {0x0136, 0x0138, "k"},  {0x0139, 0x0142, "l"}, {0x0143, 0x014B, "n"},
    {0x014C, 0x0151, "o"}, {0x0152, 0x0153, "oe"}, {0x0154, 0x0159, "r"}, {0x015A, 0x0161, "s"},
    {0x0162, 0x0167, "t"}, {0x0168, 0x0173, "u"},  {0x0174, 0x0175, "w"}, {0x0176, 0x0178, "y"},
    {0x0179, 0x017E, "z"}, {0x017F, 0x017F, "s"},
};

// The base letters of an accented Latin letter, or null for any other.
static const char *latin_base(unsigned code_point)
{
    for (size_t i = 0; i < sizeof kLatinRanges / sizeof kLatinRanges[0]; ++i) {
        if (code_point >= kLatinRanges[i].first && code_point <= kLatinRanges[i].last)
            return kLatinRanges[i].base;
    }
    return nullptr;
}

unsigned small_letter(unsigned code_point)
{
    if (code_point >= 'A' && code_point <= 'Z')
        return code_point + ('a' - 'A');
    for (size_t i = 0; i < sizeof kCaseRanges / sizeof kCaseRanges[0]; ++i) {
        const CaseRange &range = kCaseRanges[i];
        if (code_point >= range.first && code_point <= range.last &&
            (code_point - range.first) % range.step == 0)
            return code_point + range.add;
    }
    return code_point;
}

// A run of digits sorts as '0', its length without leading zeros in four
// bytes, most significant first, and those digits: a longer number sorts
// after a shorter one, and numbers of one length by their digits.
template <typename Out>
static void put_number_key(Out *sink, const char *digits, size_t length)
{
    while (length != 0 && digits[0] == '0') {
        ++digits;
        --length;
    }
    put_byte(sink, '0');
    for (int shift = 24; shift >= 0; shift -= 8)
        put_byte(sink, static_cast<char>((length >> shift) & 0xFF));
    put(sink, digits, length);
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A path's separator sorts before every other character (no other key
// byte is 0 where a separator's can stand), so that a folder's files stay
// together and the whole order is that of a walk that sorts each folder.
static const char kSeparatorKey = 0;

template <typename Out>
static void put_natural_key(Out *sink_to, const char *name, size_t length)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(name);
    for (size_t i = 0; i < length;) {
        if (is_digit(name[i])) {
            size_t end = i;
            while (end < length && is_digit(name[end]))
                ++end;
            put_number_key(sink_to, name + i, end - i);
            i = end;
            continue;
        }
        if (is_path_separator(name[i])) {
            put_byte(sink_to, kSeparatorKey);
            ++i;
            continue;
        }
        const Sequence sequence = next_sequence(bytes + i, length - i);
        if (sequence.valid && sequence.length == 2) {
            const unsigned code_point = (bytes[i] & 0x1FU) << 6 | (bytes[i + 1] & 0x3FU);
            const char *base = latin_base(code_point);
            if (base != nullptr) {
                put(sink_to, base, strlen(base));
                i += sequence.length;
                continue;
            }
            const unsigned folded = small_letter(code_point);
            put_byte(sink_to, static_cast<char>(0xC0 | folded >> 6));
            put_byte(sink_to, static_cast<char>(0x80 | (folded & 0x3F)));
        } else if (sequence.length == 1) {
            put_byte(sink_to, ascii_lower(name[i]));
        } else {
            put(sink_to, name + i, sequence.length);
        }
        i += sequence.length;
    }
}

size_t natural_sort_key(const char *name, size_t length, char *key, size_t room)
{
    Sink sink = {key, room, 0};
    put_natural_key(&sink, name, length);
    return sink.total;
}

// Where a path's part ends: at a separator or the path's end.
static size_t part_end(const char *path, size_t at, size_t length)
{
    while (at < length && !is_path_separator(path[at]))
        ++at;
    return at;
}

size_t path_order_key(const char *shown, size_t shown_length, const char *name, size_t name_length,
                      char *key, size_t room)
{
    Sink sink = {key, room, 0};
    EscapedSink escaped = {&sink};
    size_t shown_at = 0;
    size_t name_at = 0;
    while (shown_at < shown_length || name_at < name_length) {
        const size_t shown_end = part_end(shown, shown_at, shown_length);
        const size_t name_end = part_end(name, name_at, name_length);
        // An empty part counts only first (an absolute path's root, before
        // every name); a doubled or a last separator adds none.
        if (shown_end != shown_at || name_end != name_at || name_at == 0) {
            put_natural_key(&escaped, shown + shown_at, shown_end - shown_at);
            put_byte(&sink, 0);
            put(&escaped, name + name_at, name_end - name_at);
            put_byte(&sink, 0);
        }
        shown_at = shown_end + 1;
        name_at = name_end + 1;
    }
    return sink.total;
}

static const char kCsvLineEnd[] = "\r\n";
// After a UTF-8 byte-order mark.
const char kCsvHeader[] =
    "\xEF\xBB\xBF"
    "file,size,status,attack_1,attack_2,attack_3,attack_4,attack_5,attack_6,"
    "block_1,block_2,block_3,block_4,block_5,block_6\r\n";
const size_t kCsvHeaderLength = sizeof kCsvHeader - 1;

// The status column's words, by FileStatus.
static const char kStatusWords[][kStatusWordWidth + 1] = {"report", "short", "error"};

const char *status_word(FileStatus status)
{
    return kStatusWords[status];
}
// A field that begins with one of these is taken by spreadsheets for a
// formula: it gets a ' before it.
static const char kFormulaLeads[] = "=+-@\t\r";
// A field that holds one of these is quoted.
static const char kQuotedBytes[] = "\",\r\n";

static bool is_quoted_byte(char c)
{
    for (size_t i = 0; i < sizeof kQuotedBytes - 1; ++i) {
        if (c == kQuotedBytes[i])
            return true;
    }
    return false;
}

static void put_csv_field(Sink *sink, const char *text, size_t length)
{
    const bool formula =
        length != 0 && (memchr(kFormulaLeads, text[0], sizeof kFormulaLeads - 1) != nullptr);
    bool quoted = false;
    for (size_t i = 0; i < length && !quoted; ++i)
        quoted = is_quoted_byte(text[i]);
    if (quoted)
        put_byte(sink, '"');
    if (formula)
        put_byte(sink, '\'');
    if (!quoted) {
        put(sink, text, length);  // no quote in it to double
        return;
    }
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '"')
            put_byte(sink, '"');
        put_byte(sink, text[i]);
    }
    put_byte(sink, '"');
}

// The decimal digits of a number, most significant first; with grouped, a
// comma between groups of three, as English writes counts.
static void put_number(Sink *sink, unsigned long long number, bool grouped)
{
    char digits[3 * sizeof number];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count != 0) {
        put_byte(sink, digits[--count]);
        if (grouped && count != 0 && count % 3 == 0)
            put_byte(sink, ',');
    }
}

size_t format_csv_line(const char *name, size_t name_length, bool size_known,
                       unsigned long long size, FileStatus status, const signed char *record,
                       char *line)
{
    Sink sink = {line, csv_line_capacity(name_length), 0};
    put_csv_field(&sink, name, name_length);
    put_byte(&sink, ',');
    if (size_known)
        put_number(&sink, size, false);
    put_byte(&sink, ',');
    put(&sink, kStatusWords[status], strlen(kStatusWords[status]));
    for (size_t i = 0; i < kRecordSize; ++i) {
        put_byte(&sink, ',');
        if (status == kFileNoReport)
            continue;
        char level[kLevelNameCapacity] = {};
        put_csv_field(&sink, level, format_level_name(record[i], level));
    }
    put_text(&sink, kCsvLineEnd);
    return sink.total;
}

// A JSON string: ", \\ and the control characters escaped, the rest (UTF-8)
// as it is.
static void put_json_string(Sink *sink, const char *text, size_t length)
{
    put_byte(sink, '"');
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            put_byte(sink, '\\');
            put_byte(sink, text[i]);
        } else if (byte < 0x20) {
            put_escape(sink, "\\u00", byte);
        } else {
            put_byte(sink, text[i]);
        }
    }
    put_byte(sink, '"');
}

// Codes of the record, as a JSON array of numbers.
static void put_json_codes(Sink *sink, const signed char *codes, size_t count)
{
    put_byte(sink, '[');
    for (size_t i = 0; i < count; ++i) {
        if (i != 0)
            put_byte(sink, ',');
        if (codes[i] < 0)
            put_byte(sink, '-');
        put_number(sink, static_cast<unsigned long long>(codes[i] < 0 ? -codes[i] : codes[i]),
                   false);
    }
    put_byte(sink, ']');
}

size_t format_json_line(const char *name, size_t name_length, bool size_known,
                        unsigned long long size, FileStatus status, const signed char *record,
                        const char *error, size_t error_length, char *line)
{
    Sink sink = {line, json_line_capacity(name_length, error_length), 0};
    put_text(&sink, "{\"file\":");
    put_json_string(&sink, name, name_length);
    put_text(&sink, ",\"size\":");
    if (size_known)
        put_number(&sink, size, false);
    else
        put_text(&sink, "null");
    put_text(&sink, ",\"status\":\"");
    put(&sink, kStatusWords[status], strlen(kStatusWords[status]));
    if (status == kFileNoReport) {
        put_text(&sink, "\",\"attacks\":null,\"blocks\":null,\"error\":");
        put_json_string(&sink, error, error_length);
    } else {
        put_text(&sink, "\",\"attacks\":");
        put_json_codes(&sink, record, kAttackCount);
        put_text(&sink, ",\"blocks\":");
        put_json_codes(&sink, record + kAttackCount, kBlockCount);
    }
    put_text(&sink, "}\n");
    return sink.total;
}

// The page's module calls it; no program does.
// cppcheck-suppress unusedFunction
size_t format_report_entry(const char *name, size_t name_length, const char *text,
                           size_t text_length, char *out, size_t room)
{
    Sink sink = {out, room, 0};
    put(&sink, name, name_length);
    put_byte(&sink, '\n');
    put(&sink, text, text_length);
    if (text_length == 0 || text[text_length - 1] != '\n')
        put_byte(&sink, '\n');
    put_byte(&sink, '\n');
    return sink.total;
}

static void put_count(Sink *sink, unsigned long long number, const char *one, const char *more)
{
    put_number(sink, number, true);
    put_byte(sink, ' ');
    const char *word = number == 1 ? one : more;
    put(sink, word, strlen(word));
}

// Whether a code of the record has no name ("Unknown (N)").
static bool has_unknown_code(const signed char *record)
{
    for (size_t i = 0; i < kRecordSize; ++i) {
        if (level_name(record[i]) == nullptr)
            return true;
    }
    return false;
}

FileStatus file_status(bool read, unsigned long long size)
{
    if (!read)
        return kFileNoReport;
    return size < kRecordEnd ? kFileShort : kFileReport;
}

void count_file(FileCounts *counts, FileStatus status, const signed char *record)
{
    ++counts->files;
    if (status == kFileNoReport)
        return;
    ++(status == kFileShort ? counts->short_ : counts->full);
    counts->unknown += has_unknown_code(record) ? 1 : 0;
}

bool every_file_reported(const FileCounts *counts)
{
    return counts->files != 0 && counts->full + counts->short_ == counts->files;
}

size_t format_progress(unsigned long long files_read, unsigned long long folders_left, char *line)
{
    Sink sink = {line, kProgressCapacity, 0};
    put_count(&sink, files_read, "file", "files");
    put_text(&sink, " read, ");
    put_count(&sink, folders_left, "folder", "folders");
    put_text(&sink, " left");
    return sink.total;
}

size_t format_summary(const FileCounts *counts, char *summary)
{
    Sink sink = {summary, kSummaryCapacity, 0};
    if (counts->files == 0 && counts->folders != 0) {
        if (counts->folders == 1)
            put_text(&sink, "The folder holds no files.");
        else
            put_text(&sink, "The folders hold no files.");
        return sink.total;
    }
    const unsigned long long reported = counts->full + counts->short_;
    put_count(&sink, counts->files, "file", "files");
    put_text(&sink, ": ");
    put_number(&sink, reported, true);
    put_text(&sink, " with a report");
    if (counts->unknown != 0 || counts->short_ != 0) {
        put_text(&sink, " (");
        if (counts->unknown != 0) {
            put_number(&sink, counts->unknown, true);
            put_text(&sink, " with unknown codes");
            if (counts->short_ != 0)
                put_text(&sink, ", ");
        }
        if (counts->short_ != 0) {
            put_number(&sink, counts->short_, true);
            put_text(&sink, " shorter than the record");
        }
        put_byte(&sink, ')');
    }
    put_text(&sink, ", ");
    put_number(&sink, counts->files - reported, true);
    put_text(&sink, " without.");
    return sink.total;
}
