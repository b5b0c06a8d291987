// SPDX-License-Identifier: MIT
// In-process tests of the rules for many files (src/core/many_files): the names
// a walked folder leaves out, the natural order, the names as shown and as
// escaped for a terminal, the CSV and the summary line; and of the read of a
// file that changes between the walk and the read (src/walk).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "file_list.h"
#include "file_prefix.h"
#include "files.h"
#include "many_files.h"

namespace {

std::string sort_key(const std::string &name)
{
    const std::size_t length = natural_sort_key(name.data(), name.size(), nullptr, 0);
    std::vector<char> key(length);
    EXPECT_EQ(natural_sort_key(name.data(), name.size(), key.data(), key.size()), length) << name;
    return std::string(key.begin(), key.end());
}

TEST(NaturalOrder, EachPairInOrder)
{
    const char *const pairs[][2] = {
        {"9.dat", "10.dat"},
        {"2", "10"},
        {"a.dat", "B.dat"},
        {"A.dat", "b.dat"},
        {"file2.dat", "File10.dat"},
        {"x9y", "x10a"},
        {"a.dat", "a1.dat"},                                // "." before a number
        {"1.dat", "a.dat"},                                 // a number before a letter
        {"7", "08"},                                        // leading zeros do not count
        {"99999999999999999999", "100000000000000000000"},  // past 64 bits
        // Accented Latin letters with their base letter, as Explorer sorts.
        {"\xc3\xa9"
         "clair.dat",
         "\xc3\x89mile.dat"},                // é, É as e
        {"d.dat", "\xc3\xa9t\xc3\xa9.dat"},  // été after d, before f
        {"\xc3\xa9t\xc3\xa9.dat", "f.dat"},
        {"\xc3\x85land.dat", "Bergen.dat"},  // Å as a
        {"\xc3\x9cn\xc3\xaf"
         "code.dat",
         "zeta.dat"},  // Ü and ï as u and i
        {"Strase.dat",
         "Stra\xc3\x9f"
         "e.dat"},  // ß as ss
        {"\xc5\x81\xc3\xb3"
         "d\xc5\xba.dat",
         "Mars.dat"},                      // Łódź as lodz
        {"\xc5\x93uvre.dat", "ogre.dat"},  // œ as oe
        {"sub/a.dat", "sub/b.dat"},
        {"sub/deeper/x.dat", "sub/mid.dat"},
        {"a/x.dat", "a.dat"},  // a separator before every other character
        {"a/x.dat", "a b.dat"},
        {"a/x.dat", "a\x01"},
        {"a/z", "a0"},
        {"a/z", "a\xc3\xa9"},
    };
    for (const auto &pair : pairs)
        EXPECT_LT(sort_key(pair[0]), sort_key(pair[1])) << pair[0] << " before " << pair[1];
}

TEST(NaturalOrder, EachPairTies)
{
    const char *const pairs[][2] = {
        {"ABC.DAT", "abc.dat"},
        {"x007", "x7"},
        {"x000", "x0"},
        {"\xc3\x84", "\xc3\xa4"},  // Ä, ä
        {"\xc3\x9e", "\xc3\xbe"},  // Þ, þ
        {"\xc4\x80", "\xc4\x81"},  // Ā, ā
        {"\xce\xa9", "\xcf\x89"},  // Ω, ω
        {"\xd0\x96", "\xd0\xb6"},  // Ж, ж
        {"\xd0\x81", "\xd1\x91"},  // Ё, ё
        {"\xc3\x89", "e"},         // É and e, which the bytes then order
        {"\xc3\x85", "A"},         // Å
        {"\xc3\x9c", "u"},         // Ü
        {"Stra\xc3\x9f"
         "e",
         "STRASSE"},         // ß as ss
        {"\xc3\x86", "ae"},  // Æ
        {"\xc5\xbd", "z"},   // Ž
    };
    for (const auto &pair : pairs)
        EXPECT_EQ(sort_key(pair[0]), sort_key(pair[1])) << pair[0] << " and " << pair[1];
    // Not folded: × (U+00D7) and ÷ (U+00F7) are no letters.
    EXPECT_NE(sort_key("\xc3\x97"), sort_key("\xc3\xb7"));
    EXPECT_NE(sort_key("\xc3\x97"), sort_key("x"));
}

// A code point in UTF-8 (two bytes for those below U+0800, which is all
// that the fold takes).
std::string utf8(unsigned code_point)
{
    if (code_point < 0x80)
        return std::string(1, static_cast<char>(code_point));
    return {static_cast<char>(0xC0 | code_point >> 6),
            static_cast<char>(0x80 | (code_point & 0x3F))};
}

// Every letter of Latin-1 and Latin Extended-A sorts as its base letters,
// each listed here by itself; every code point of those blocks is listed,
// as a letter or as one of the four that keep a place of their own.
TEST(NaturalOrder, EveryAccentedLatinLetterSortsAsItsBase)
{
    const struct {
        const char *base;
        std::vector<unsigned> letters;
    } bases[] = {
        // Latin-1.
        {"a", {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5}},  // À-Å à-å
        {"ae", {0xC6, 0xE6}},                                                             // Æ æ
        {"c", {0xC7, 0xE7}},                                                              // Ç ç
        {"e", {0xC8, 0xC9, 0xCA, 0xCB, 0xE8, 0xE9, 0xEA, 0xEB}},  // È É Ê Ë è é ê ë
        {"i", {0xCC, 0xCD, 0xCE, 0xCF, 0xEC, 0xED, 0xEE, 0xEF}},  // Ì Í Î Ï ì í î ï
        {"d", {0xD0, 0xF0}},                                      // Ð ð
        {"n", {0xD1, 0xF1}},                                      // Ñ ñ
        {"o", {0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8}},  // Ò-Ø ò-ø
        {"u", {0xD9, 0xDA, 0xDB, 0xDC, 0xF9, 0xFA, 0xFB, 0xFC}},  // Ù Ú Û Ü ù ú û ü
        {"y", {0xDD, 0xFD, 0xFF}},                                // Ý ý ÿ
        {"ss", {0xDF}},                                           // ß
        // Latin Extended-A.
        {"a", {0x100, 0x101, 0x102, 0x103, 0x104, 0x105}},                // Ā ā Ă ă Ą ą
        {"c", {0x106, 0x107, 0x108, 0x109, 0x10A, 0x10B, 0x10C, 0x10D}},  // Ć ć Ĉ ĉ Ċ ċ Č č
        {"d", {0x10E, 0x10F, 0x110, 0x111}},                              // Ď ď Đ đ
        {"e", {0x112, 0x113, 0x114, 0x115, 0x116, 0x117, 0x118, 0x119, 0x11A, 0x11B}},  // Ē-ě
        {"g", {0x11C, 0x11D, 0x11E, 0x11F, 0x120, 0x121, 0x122, 0x123}},  // Ĝ ĝ Ğ ğ Ġ ġ Ģ ģ
        {"h", {0x124, 0x125, 0x126, 0x127}},                              // Ĥ ĥ Ħ ħ
        {"i", {0x128, 0x129, 0x12A, 0x12B, 0x12C, 0x12D, 0x12E, 0x12F, 0x130, 0x131}},  // Ĩ-ı
        {"ij", {0x132, 0x133}},                                                         // Ĳ ĳ
        {"j", {0x134, 0x135}},                                                          // Ĵ ĵ
        {"k", {0x136, 0x137, 0x138}},                                                   // Ķ ķ ĸ
        {"l", {0x139, 0x13A, 0x13B, 0x13C, 0x13D, 0x13E, 0x13F, 0x140, 0x141, 0x142}},  // Ĺ-ł
        {"n", {0x143, 0x144, 0x145, 0x146, 0x147, 0x148, 0x149, 0x14A, 0x14B}},         // Ń-ŋ
        {"o", {0x14C, 0x14D, 0x14E, 0x14F, 0x150, 0x151}},  // Ō ō Ŏ ŏ Ő ő
        {"oe", {0x152, 0x153}},                             // Œ œ
        {"r", {0x154, 0x155, 0x156, 0x157, 0x158, 0x159}},  // Ŕ ŕ Ŗ ŗ Ř ř
        {"s", {0x15A, 0x15B, 0x15C, 0x15D, 0x15E, 0x15F, 0x160, 0x161, 0x17F}},  // Ś-š ſ
        {"t", {0x162, 0x163, 0x164, 0x165, 0x166, 0x167}},  // Ţ ţ Ť ť Ŧ ŧ
        {"u", {0x168, 0x169, 0x16A, 0x16B, 0x16C, 0x16D, 0x16E, 0x16F, 0x170, 0x171, 0x172, 0x173}},
        {"w", {0x174, 0x175}},                              // Ŵ ŵ
        {"y", {0x176, 0x177, 0x178}},                       // Ŷ ŷ Ÿ
        {"z", {0x179, 0x17A, 0x17B, 0x17C, 0x17D, 0x17E}},  // Ź ź Ż ż Ž ž
    };
    // × and ÷ are no letters; Þ and þ have no base letter (they tie with
    // each other, NaturalOrder.EachPairTies).
    const std::vector<unsigned> own_place = {0xD7, 0xF7, 0xDE, 0xFE};
    std::vector<unsigned> listed = own_place;
    for (const auto &base : bases) {
        for (const unsigned letter : base.letters) {
            listed.push_back(letter);
            EXPECT_EQ(sort_key(utf8(letter)), sort_key(base.base))
                << "U+" << std::hex << letter << " as " << base.base;
            // Inside a name too, and whatever the base letters' case.
            std::string upper = base.base;
            for (char &c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(sort_key("x" + utf8(letter) + "9.dat"), sort_key("x" + upper + "9.dat"))
                << "U+" << std::hex << letter << " as " << base.base;
        }
    }
    for (const unsigned other : own_place) {
        for (unsigned c = 'a'; c <= 'z'; ++c)
            EXPECT_NE(sort_key(utf8(other)), sort_key(utf8(c))) << "U+" << std::hex << other;
    }
    std::sort(listed.begin(), listed.end());
    std::vector<unsigned> every;
    for (unsigned code_point = 0xC0; code_point <= 0x17F; ++code_point)
        every.push_back(code_point);
    EXPECT_EQ(listed, every);  // each listed once
}

// Every capital letter of Greek and Cyrillic in two bytes ties with its
// small letter: each range of capitals and the first small letter of its
// range.
TEST(NaturalOrder, EveryGreekAndCyrillicCapitalTiesWithItsSmallLetter)
{
    const struct {
        unsigned first, last, small;
    } ranges[] = {
        {0x391, 0x3A1, 0x3B1},  // Α-Ρ, α-ρ
        {0x3A3, 0x3AB, 0x3C3},  // Σ-Ϋ, σ-ϋ (no capital of final ς)
        {0x400, 0x40F, 0x450},  // Ѐ-Џ, ѐ-џ
        {0x410, 0x42F, 0x430},  // А-Я, а-я
    };
    for (const auto &range : ranges) {
        for (unsigned capital = range.first; capital <= range.last; ++capital)
            EXPECT_EQ(sort_key(utf8(capital)), sort_key(utf8(range.small + capital - range.first)))
                << "U+" << std::hex << capital;
    }
}

TEST(NaturalOrder, MeasuresAndWritesNoMoreThanItsRoom)
{
    const std::string name = "File10 \xc3\x89 x.dat";
    const std::string key = sort_key(name);
    for (std::size_t room = 0; room <= key.size(); ++room) {
        std::vector<char> buffer(key.size() + 4, '#');
        EXPECT_EQ(natural_sort_key(name.data(), name.size(), buffer.data(), room), key.size());
        const std::string out(buffer.begin(), buffer.end());
        EXPECT_EQ(out.substr(0, room), key.substr(0, room)) << room;
        EXPECT_EQ(out.substr(room), std::string(key.size() + 4 - room, '#')) << room;
    }
}

TEST(LeftOutOfFolder, EachName)
{
    const struct {
        const char *name;
        bool left_out;
    } names[] = {
        {".", true},
        {"..", true},
        {".hidden.dat", true},
        {".levels", true},
        {"desktop.ini", true},
        {"Desktop.INI", true},
        {"DESKTOP.INI", true},
        {"thumbs.db", true},
        {"Thumbs.db", true},
        {"THUMBS.DB", true},
        {"one.dat.levels", true},
        {"TWO.LEVELS", true},
        {"x.Levels", true},
        {"", false},
        {"one.dat", false},
        {"levels", false},
        {"x.levels.dat", false},
        {"x.level", false},
        {"desktop.ini.dat", false},
        {"my desktop.ini", false},
        {"thumbs.db2", false},
        {"a.", false},
    };
    for (const auto &entry : names)
        EXPECT_EQ(left_out_of_folder(entry.name, std::strlen(entry.name)), entry.left_out)
            << "\"" << entry.name << "\"";
}

std::string shown(const std::string &name)
{
    const std::size_t length = shown_name(name.data(), name.size(), nullptr, 0);
    EXPECT_LE(length, 3 * name.size());
    std::vector<char> out(length);
    EXPECT_EQ(shown_name(name.data(), name.size(), out.data(), out.size()), length);
    return std::string(out.begin(), out.end());
}

std::string escaped(const std::string &name, bool backslash_separates = false)
{
    const std::size_t length =
        escaped_name(name.data(), name.size(), nullptr, 0, backslash_separates);
    EXPECT_LE(length, 8 * name.size());
    std::vector<char> out(length);
    EXPECT_EQ(escaped_name(name.data(), name.size(), out.data(), out.size(), backslash_separates),
              length);
    return std::string(out.begin(), out.end());
}

// U+FFFD, the replacement character, as a literal to join to others.
#define FFFD "\xef\xbf\xbd"

// Each byte sequence that is not UTF-8 becomes one U+FFFD, as a browser's
// decoder takes it (its maximal subpart).
TEST(ShownName, InvalidUtf8AsTheBrowserShowsIt)
{
    const struct {
        std::string name, shown;
    } names[] = {
        {"plain.dat", "plain.dat"},
        {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
        {"\xff.dat", FFFD ".dat"},
        {"ok\xc3.dat", "ok" FFFD ".dat"},           // cut short
        {"\xe2\x82.dat", FFFD ".dat"},              // cut short, three bytes
        {"\xf0\x9f\x98", FFFD},                     // cut short at the end
        {"\xc0\xaf", FFFD FFFD},                    // overlong
        {"\xe0\x80\xaf", FFFD FFFD FFFD},           // overlong
        {"\xed\xa0\x80", FFFD FFFD FFFD},           // a surrogate
        {"\xf4\x90\x80\x80", FFFD FFFD FFFD FFFD},  // past U+10FFFF
        {"\x80\xbf", FFFD FFFD},                    // continuations alone
        {"\xfe\xff", FFFD FFFD},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto &entry : names)
        EXPECT_EQ(shown(entry.name), entry.shown) << entry.name;
}

TEST(EscapedName, ControlsAndInvalidBytesEscaped)
{
    const struct {
        std::string name, escaped;
    } names[] = {
        {"plain.dat", "plain.dat"},
        {"\x1b[2J.dat", "\\x1B[2J.dat"},
        {"\\x1B[2J.dat", "\\\\x1B[2J.dat"},  // the text, not the character
        {"a\nb\tc\rd", "a\\x0Ab\\x09c\\x0Dd"},
        {"del\x7f", "del\\x7F"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"c1\xc2\x85", "c1\\u0085"},  // NEL, a C1 control
        {"\xc2\x80\xc2\x9f", "\\u0080\\u009F"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},  // printable: as it is
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"\xff.dat", "\\xFF.dat"},
        {"bad\xff\xfe.dat", "bad\\xFF\\xFE.dat"},
        {"bad\xff\xfd.dat", "bad\\xFF\\xFD.dat"},
        {"ok\xc3.dat", "ok\\xC3.dat"},
        {"\xe2\x82.dat", "\\xE2\\x82.dat"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate's bytes
        {"back\\slash", "back\\\\slash"},
        {"\\", "\\\\"},
        // The bidirectional controls; their neighbours are as they are.
        {"a\xe2\x80\xae"
         "b",
         "a\\u202Eb"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202A\\u202B\\u202C\\u202D"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
        {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
    };
    for (const auto &entry : names)
        EXPECT_EQ(escaped(entry.name), entry.escaped) << entry.name;
    // The longest: every byte a C1 control or a control.
    EXPECT_EQ(escaped("\x01\x02").size(), 8U);
}

// Where \ separates the parts of a path (Windows): a path as it was typed,
// \ always single (\\?\, \\server\share, data\\), and what is escaped as
// <U+NNNN>, which no Windows name can hold, a lone surrogate (WTF-8) as its
// code unit.
TEST(EscapedName, WindowsForm)
{
    const struct {
        std::string name, escaped;
    } names[] = {
        {"C:\\data\\one.dat", "C:\\data\\one.dat"},
        {"\\\\?\\C:\\data\\old\\one.dat", "\\\\?\\C:\\data\\old\\one.dat"},
        {"\\\\server\\share\\x.dat", "\\\\server\\share\\x.dat"},
        {"data\\\\1.dat", "data\\\\1.dat"},
        {"x1f-series\\x1e.dat", "x1f-series\\x1e.dat"},
        {"x1f-series\\x1f.dat", "x1f-series\\x1f.dat"},
        {"data\\u202E.dat", "data\\u202E.dat"},
        {"C:\\build\\x64\\x86\\u0041\\uD7FF", "C:\\build\\x64\\x86\\u0041\\uD7FF"},
        {"data\\\xe2\x80\xae.dat", "data\\<U+202E>.dat"},
        {"\xe2\x80\xaa\xe2\x81\xa9", "<U+202A><U+2069>"},
        {"c1\xc2\x85\xc2\x9b", "c1<U+0085><U+009B>"},
        {"\x1b[2J\x7f", "<U+001B>[2J<U+007F>"},
        {std::string("nul\0", 4), "nul<U+0000>"},
        {"data\\\xed\xa0\x80.dat", "data\\<U+D800>.dat"},
        {"\xed\xa0\x80\xed\xbf\xbf", "<U+D800><U+DFFF>"},
        {"\xff.dat", "<xFF>.dat"},  // never in a Windows name, whose names are UTF-16
        {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
        {"end\\", "end\\"},
    };
    for (const auto &entry : names)
        EXPECT_EQ(escaped(entry.name, true), entry.escaped) << entry.name;
    // The longest: every byte a control, each <U+NNNN>.
    EXPECT_EQ(escaped("\x01\x02", true).size(), 16U);
}

// What a reader of the escapes gets back. Where \ does not separate: \\ a
// \, \xNN a byte (a control, or not UTF-8), \uNNNN a code point (a C1 or a
// bidirectional control), any other \ itself. Where it does: <U+NNNN> a
// code point or a surrogate's code unit, <xNN> a byte, the rest as it is.
std::string unescaped(const std::string &text, bool backslash_separates)
{
    std::string name;
    const auto put_code_point = [&](long unit) {
        if (unit < 0x80) {
            name += static_cast<char>(unit);
            return;
        }
        if (unit < 0x800) {
            name += static_cast<char>(0xC0 | unit >> 6);
        } else {
            name += static_cast<char>(0xE0 | unit >> 12);
            name += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
        }
        name += static_cast<char>(0x80 | (unit & 0x3F));
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto hex = [&](std::size_t skip, std::size_t digits) -> long {
            if (i + skip + digits > text.size())
                return -1;
            const std::string part = text.substr(i + skip, digits);
            if (!std::all_of(part.begin(), part.end(),
                             [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
                return -1;
            return std::strtol(part.c_str(), nullptr, 16);
        };
        if (backslash_separates) {
            const long unit =
                text.compare(i, 3, "<U+") == 0 && i + 7 < text.size() && text[i + 7] == '>'
                    ? hex(3, 4)
                    : -1;
            const long byte =
                text.compare(i, 2, "<x") == 0 && i + 4 < text.size() && text[i + 4] == '>'
                    ? hex(2, 2)
                    : -1;
            if (unit >= 0) {
                put_code_point(unit);
                i += 8;
            } else if (byte >= 0) {
                name += static_cast<char>(byte);
                i += 5;
            } else {
                name += text[i++];
            }
            continue;
        }
        const long byte =
            text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x' ? hex(2, 2) : -1;
        const long unit =
            text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u' ? hex(2, 4) : -1;
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            name += '\\';
            i += 2;
        } else if (byte >= 0 && (byte < 0x20 || byte >= 0x7F)) {
            name += static_cast<char>(byte);
            i += 4;
        } else if ((unit >= 0x80 && unit <= 0x9F) || (unit >= 0x202A && unit <= 0x202E) ||
                   (unit >= 0x2066 && unit <= 0x2069)) {
            put_code_point(unit);
            i += 6;
        } else {
            name += text[i++];
        }
    }
    return name;
}

// Names that differ never show the same: each escaped name reads back as
// the name, by either rule for \ (where \ separates, of the names that
// Windows allows: WTF-8, with no < or >).
TEST(EscapedName, ReadsBackAsTheName)
{
    const struct {
        const char *text;
        bool in_windows_name;
    } parts[] = {
        {"a", true},         {"\\", true},           {"x1B", true},          {"x41", true},
        {"x7f", true},       {"xFF", true},          {"u202E", true},        {"u0041", true},
        {"u0085", true},     {"uD800", true},        {"\x1b", true},         {"\x7f", true},
        {"\xc2\x85", true},  {"\xe2\x80\xae", true}, {"\xe2\x81\xa9", true}, {"\xed\xa0\x80", true},
        {"\xc3\xa9", true},  {"U+0041", true},       {"\xff", false},        {"\xc3", false},
        {"<U+0041>", false}, {"<xFF>", false}};
    for (const bool separates : {false, true}) {
        for (const auto &a : parts) {
            for (const auto &b : parts) {
                for (const auto &c : parts) {
                    if (separates && !(a.in_windows_name && b.in_windows_name && c.in_windows_name))
                        continue;
                    const std::string name = std::string(a.text) + b.text + c.text;
                    const std::string text = escaped(name, separates);
                    EXPECT_EQ(unescaped(text, separates), name) << name << " as " << text;
                }
            }
        }
    }
}

std::string csv_line(const std::string &name, unsigned long long size, FileStatus status,
                     const std::vector<signed char> &codes, bool size_known = true)
{
    const std::size_t capacity = csv_line_capacity(name.size());
    std::vector<char> line(capacity);
    const std::size_t length = format_csv_line(name.data(), name.size(), size_known, size, status,
                                               codes.data(), line.data());
    EXPECT_LE(length, capacity) << name;
    return std::string(line.data(), length);
}

std::vector<signed char> worked()
{
    return {0, 1, 2, 2, 1, 0, 2, 2, 2, 0, 0, 0};
}
const char kWorkedLevels[] = ",High,Med,Low,Low,Med,High,Low,Low,Low,High,High,High\r\n";

TEST(Csv, HeaderAfterAByteOrderMark)
{
    EXPECT_EQ(std::string(kCsvHeader, kCsvHeaderLength),
              "\xef\xbb\xbf"
              "file,size,status,attack_1,attack_2,attack_3,attack_4,attack_5,attack_6,"
              "block_1,block_2,block_3,block_4,block_5,block_6\r\n");
}

// RFC 4180's quoting, and a ' before a field that a spreadsheet would run as
// a formula.
TEST(Csv, NameFieldQuotedAndFormulasDefused)
{
    const struct {
        std::string name, field;
    } names[] = {
        {"plain.dat", "plain.dat"},
        {"", ""},
        {"two words.dat", "two words.dat"},
        {"a,b.dat", "\"a,b.dat\""},
        {"say \"hi\".dat", "\"say \"\"hi\"\".dat\""},
        {"a\nb.dat", "\"a\nb.dat\""},
        {"a\rb.dat", "\"a\rb.dat\""},
        {"tab\tin.dat", "tab\tin.dat"},
        {"=1+1", "'=1+1"},
        {"+x", "'+x"},
        {"-x", "'-x"},
        {"-", "'-"},
        {"@x", "'@x"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"=a,b", "\"'=a,b\""},
        {"=\"", "\"'=\"\"\""},
        {"x=1", "x=1"},
        {"data/=x.dat", "data/=x.dat"},
        {"\"", "\"\"\"\""},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto &entry : names)
        EXPECT_EQ(csv_line(entry.name, 300, kFileReport, worked()),
                  entry.field + ",300,report" + kWorkedLevels)
            << entry.name;
}

TEST(Csv, EachStatusAndSize)
{
    EXPECT_EQ(csv_line("a.dat", 261, kFileReport, worked()),
              std::string("a.dat,261,report") + kWorkedLevels);
    EXPECT_EQ(csv_line("a.dat", 0, kFileShort, std::vector<signed char>(12, 0)),
              "a.dat,0,short,High,High,High,High,High,High,High,High,High,High,High,High\r\n");
    EXPECT_EQ(csv_line("a.dat", 18446744073709551615ULL, kFileNoReport, worked()),
              "a.dat,18446744073709551615,error,,,,,,,,,,,,\r\n");
    EXPECT_EQ(csv_line("u.dat", 1000000, kFileReport, {7, -1, 0, 1, 2, -128, 127, 3, 0, 0, 0, 0}),
              "u.dat,1000000,report,Unknown (7),Unknown (-1),High,Med,Low,Unknown (-128),"
              "Unknown (127),Unknown (3),High,High,High,High\r\n");
}

// A size that is not known (a missing file, a folder that cannot be
// listed) is an empty field, not 0.
TEST(Csv, SizeNotKnown)
{
    EXPECT_EQ(csv_line("gone.dat", 0, kFileNoReport, worked(), false),
              "gone.dat,,error,,,,,,,,,,,,\r\n");
    EXPECT_EQ(csv_line("empty.dat", 0, kFileNoReport, worked()),
              "empty.dat,0,error,,,,,,,,,,,,\r\n");
}

// The longest line there can be fits the capacity it asks for.
TEST(Csv, LongestLineFitsItsCapacity)
{
    const std::string name = "=" + std::string(200, '"');
    const std::string line =
        csv_line(name, 18446744073709551615ULL, kFileReport, std::vector<signed char>(12, -128));
    EXPECT_EQ(line.substr(0, 4), "\"'=\"");
    EXPECT_EQ(line.size(), 3 + 1 + 400 + 1 + 20 + 1 + 6 + 12 * 15 + 2);
}

std::string json_line(const std::string &name, bool size_known, unsigned long long size,
                      FileStatus status, const std::vector<signed char> &codes,
                      const std::string &error = "")
{
    const std::size_t capacity = json_line_capacity(name.size(), error.size());
    std::vector<char> line(capacity);
    const std::size_t length =
        format_json_line(name.data(), name.size(), size_known, size, status, codes.data(),
                         error.data(), error.size(), line.data());
    EXPECT_LE(length, capacity) << name;
    return std::string(line.data(), length);
}

TEST(Json, EachStatusAndSize)
{
    EXPECT_EQ(json_line("a.dat", true, 300, kFileReport, worked()),
              "{\"file\":\"a.dat\",\"size\":300,\"status\":\"report\","
              "\"attacks\":[0,1,2,2,1,0],\"blocks\":[2,2,2,0,0,0]}\n");
    EXPECT_EQ(json_line("s.dat", true, 0, kFileShort, std::vector<signed char>(12, 0)),
              "{\"file\":\"s.dat\",\"size\":0,\"status\":\"short\","
              "\"attacks\":[0,0,0,0,0,0],\"blocks\":[0,0,0,0,0,0]}\n");
    EXPECT_EQ(json_line("u.dat", true, 18446744073709551615ULL, kFileReport,
                        {7, -1, 0, 1, 2, -128, 127, 3, 0, 0, 0, 0}),
              "{\"file\":\"u.dat\",\"size\":18446744073709551615,\"status\":\"report\","
              "\"attacks\":[7,-1,0,1,2,-128],\"blocks\":[127,3,0,0,0,0]}\n");
    EXPECT_EQ(json_line("gone.dat", false, 0, kFileNoReport, worked(), "No such file or directory"),
              "{\"file\":\"gone.dat\",\"size\":null,\"status\":\"error\",\"attacks\":null,"
              "\"blocks\":null,\"error\":\"No such file or directory\"}\n");
    EXPECT_EQ(json_line("locked.dat", true, 300, kFileNoReport, worked(), "Permission denied"),
              "{\"file\":\"locked.dat\",\"size\":300,\"status\":\"error\",\"attacks\":null,"
              "\"blocks\":null,\"error\":\"Permission denied\"}\n");
}

// A name as a JSON string: ", \\ and the control characters escaped, the
// rest (UTF-8, U+FFFD, the C1 and bidirectional controls) as it is.
TEST(Json, NameAsAString)
{
    const struct {
        std::string name, string;
    } names[] = {
        {"plain.dat", "\"plain.dat\""},
        {"", "\"\""},
        {"say \"hi\".dat", "\"say \\\"hi\\\".dat\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"a\nb\tc\rd\x1b\x01", "\"a\\u000Ab\\u0009c\\u000Dd\\u001B\\u0001\""},
        {"us\x1f sp", "\"us\\u001F sp\""},  // the last control, and the first byte that is none
        {std::string("nul\0", 4), "\"nul\\u0000\""},
        {"del\x7f c1\xc2\x85 rlo\xe2\x80\xae", "\"del\x7f c1\xc2\x85 rlo\xe2\x80\xae\""},
        {"caf\xc3\xa9 " FFFD, "\"caf\xc3\xa9 " FFFD "\""},
        {"a,b/=x", "\"a,b/=x\""},
    };
    for (const auto &entry : names)
        EXPECT_EQ(json_line(entry.name, true, 1, kFileShort, std::vector<signed char>(12, 0)),
                  "{\"file\":" + entry.string +
                      ",\"size\":1,\"status\":\"short\",\"attacks\":[0,0,0,0,0,0],"
                      "\"blocks\":[0,0,0,0,0,0]}\n")
            << entry.name;
}

// The longest lines there can be fit the capacity they ask for (json_line
// checks it): every byte of the name and the reason escaped, the longest
// size and codes.
TEST(Json, LongestLineFitsItsCapacity)
{
    const std::string name(200, '\x01');
    EXPECT_EQ(json_line(name, true, 18446744073709551615ULL, kFileReport,
                        std::vector<signed char>(12, -128))
                  .substr(0, 21),
              "{\"file\":\"\\u0001\\u0001");
    EXPECT_EQ(json_line(name, false, 0, kFileNoReport, worked(), std::string(100, '\x1f')).back(),
              '\n');
}

std::string summary(FileCounts counts)
{
    char text[kSummaryCapacity];
    const std::size_t length = format_summary(&counts, text);
    EXPECT_LE(length, kSummaryCapacity);
    return std::string(text, length);
}

TEST(Summary, EachCount)
{
    const unsigned long long most = 18446744073709551615ULL;
    const struct {
        FileCounts counts;  // files, full, short, unknown, folders
        const char *line;
    } lines[] = {
        {{0, 0, 0, 0, 1}, "The folder holds no files."},
        {{0, 0, 0, 0, 2}, "The folders hold no files."},
        {{0, 0, 0, 0, 0}, "0 files: 0 with a report, 0 without."},
        {{1, 1, 0, 0, 0}, "1 file: 1 with a report, 0 without."},
        {{1, 0, 0, 0, 1}, "1 file: 0 with a report, 1 without."},
        {{3, 1, 1, 0, 1}, "3 files: 2 with a report (1 shorter than the record), 1 without."},
        {{3, 3, 0, 2, 0}, "3 files: 3 with a report (2 with unknown codes), 0 without."},
        {{5, 2, 2, 1, 0},
         "5 files: 4 with a report (1 with unknown codes, 2 shorter than the record), "
         "1 without."},
        {{1234567, 1000, 0, 0, 0}, "1,234,567 files: 1,000 with a report, 1,233,567 without."},
        {{most, most - 1, 1, most, 3},
         "18,446,744,073,709,551,615 files: 18,446,744,073,709,551,615 with a report "
         "(18,446,744,073,709,551,615 with unknown codes, 1 shorter than the record), "
         "0 without."},
    };
    for (const auto &entry : lines)
        EXPECT_EQ(summary(entry.counts), entry.line);
}

// The status rule at the record's end, and the counts that it feeds.
TEST(Progress, CountsAsTheSummaryWritesThem)
{
    const struct {
        unsigned long long files, folders;
        const char *line;
    } cases[] = {
        {0, 0, "0 files read, 0 folders left"},
        {1, 1, "1 file read, 1 folder left"},
        {2, 3, "2 files read, 3 folders left"},
        {1234567, 1000, "1,234,567 files read, 1,000 folders left"},
        {18446744073709551615ULL, 18446744073709551615ULL,
         "18,446,744,073,709,551,615 files read, 18,446,744,073,709,551,615 folders left"},
    };
    for (const auto &c : cases) {
        char line[kProgressCapacity];
        const size_t length = format_progress(c.files, c.folders, line);
        EXPECT_EQ(std::string(line, length), c.line);
    }
}

TEST(FileStatus, ShortBelowTheRecordsEndAndCounted)
{
    EXPECT_EQ(file_status(false, 1000), kFileNoReport);
    EXPECT_EQ(file_status(true, 0), kFileShort);
    EXPECT_EQ(file_status(true, kRecordEnd - 1), kFileShort);
    EXPECT_EQ(file_status(true, kRecordEnd), kFileReport);
    EXPECT_EQ(file_status(true, 18446744073709551615ULL), kFileReport);

    const signed char named[kRecordSize] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    signed char unknown[kRecordSize] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
    unknown[11] = -1;
    FileCounts counts = {};
    count_file(&counts, kFileReport, named);
    count_file(&counts, kFileShort, unknown);
    count_file(&counts, kFileNoReport, named);
    count_file(&counts, kFileReport, unknown);
    EXPECT_EQ(summary(counts),
              "4 files: 3 with a report (2 with unknown codes, 1 shorter than the record), "
              "1 without.");
}

TEST(ReportEntry, NameTextAndAnEmptyLine)
{
    char out[64];
    std::size_t length =
        format_report_entry("a.dat", 5, "Error opening file...", 21, out, sizeof out);
    EXPECT_EQ(std::string(out, length), "a.dat\nError opening file...\n\n");
    length = format_report_entry("b.dat", 5, "x\n", 2, out, sizeof out);
    EXPECT_EQ(std::string(out, length), "b.dat\nx\n\n");
    EXPECT_EQ(format_report_entry("b.dat", 5, "x\n", 2, nullptr, 0), 9U);
}

#ifndef _WIN32
// The read of a walked file that changes between the walk and the read.
class ReadAfterWalk : public ::testing::Test {
protected:
    std::string folder_ = ::testing::TempDir() + "tolvarin-walk-" + std::to_string(::getpid()) +
                          "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string file_ = folder_ + "/a.dat";

    void SetUp() override
    {
        ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
        write(file_, 300, '\x01');
    }
    void TearDown() override
    {
        (void)::unlink(file_.c_str());
        (void)::rmdir(file_.c_str());
        (void)::rmdir(folder_.c_str());
    }
    // A file of size bytes, each byte.
    static void write(const std::string &path, std::size_t size, char byte)
    {
        const std::string data(size, byte);
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    FilePrefix read()
    {
        FilePrefix prefix;
        read_prefix(nullptr, kCurrentFolder, file_.c_str(), true, nullptr, &prefix);
        return prefix;
    }
};

TEST_F(ReadAfterWalk, AsWalked)
{
    const FilePrefix prefix = read();
    EXPECT_TRUE(prefix.read);
    EXPECT_TRUE(prefix.size_known);
    EXPECT_EQ(prefix.size, 300U);
    EXPECT_EQ(prefix.bytes[kRecordEnd - 1], 1);
}

TEST_F(ReadAfterWalk, Vanished)
{
    ASSERT_EQ(::unlink(file_.c_str()), 0);
    const FilePrefix prefix = read();
    EXPECT_FALSE(prefix.read);
    EXPECT_EQ(prefix.error, ENOENT);
    EXPECT_FALSE(prefix.size_known);  // not 0: no size at all
    EXPECT_STREQ(error_text(prefix.error), std::strerror(ENOENT));
}

// Read as it is when it is read: its new size and bytes, zero past its end.
TEST_F(ReadAfterWalk, ShorterThanWhenWalked)
{
    write(file_, 250, '\x02');
    const FilePrefix prefix = read();
    EXPECT_TRUE(prefix.read);
    EXPECT_EQ(prefix.size, 250U);
    EXPECT_EQ(prefix.bytes[249], 2);
    EXPECT_EQ(prefix.bytes[250], 0);
}

// Never waits for a writer, and is no file to read.
TEST_F(ReadAfterWalk, ReplacedByAFifo)
{
    ASSERT_EQ(::unlink(file_.c_str()), 0);
    ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    const FilePrefix prefix = read();
    EXPECT_FALSE(prefix.read);
    EXPECT_EQ(prefix.error, kErrorNotRegular);
    EXPECT_FALSE(prefix.size_known);
    EXPECT_STREQ(error_text(prefix.error), "not a regular file");
}

TEST_F(ReadAfterWalk, ReplacedByAFolder)
{
    ASSERT_EQ(::unlink(file_.c_str()), 0);
    ASSERT_EQ(::mkdir(file_.c_str(), 0700), 0);
    const FilePrefix prefix = read();
    EXPECT_FALSE(prefix.read);
    EXPECT_EQ(prefix.error, EISDIR);
    EXPECT_FALSE(prefix.size_known);
}

// A file whose size says 0 but that gives bytes (/proc) is read as what it
// gives, as a pipe is.
TEST(ReadFilePrefix, SizeZeroReadAsWhatItGives)
{
    FilePrefix prefix;
    read_prefix(nullptr, kCurrentFolder, "/proc/self/status", false, nullptr, &prefix);
    EXPECT_TRUE(prefix.read);
    EXPECT_EQ(prefix.size, static_cast<unsigned long long>(kRecordEnd));
    EXPECT_EQ(std::memcmp(prefix.bytes, "Name:", 5), 0);
}

// The walk that streams gives exactly the order of an oracle of the test's
// own: the files that its own walk finds, sorted by the rule of the order
// (two paths by their first part that differs, by its natural key, then by
// its bytes), on one thread and on many: names that tie (A and a, 01 and 1,
// a file and a folder), folders within folders that tie, several paths
// given, nested and repeated.
class WalkOrder : public ::testing::Test {
protected:
    std::string folder_ = ::testing::TempDir() + "tolvarin-order-" + std::to_string(::getpid());
    std::vector<std::string> made_;

    void SetUp() override
    {
        ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
        // Names from a few pieces that tie with each other, in a tree
        // three deep; the same seed each run.
        static const char *const pieces[] = {"a", "A", "1", "01", "b", "a.", "a b", "a-"};
        unsigned seed = 12345;
        auto next = [&seed](unsigned below) {
            seed = seed * 1103515245U + 12345U;
            return (seed >> 16) % below;
        };
        std::vector<std::string> folders = {""};
        for (int i = 0; i < 600; ++i) {
            const std::string &parent = folders[next(static_cast<unsigned>(folders.size()))];
            if (parent.size() > 20)
                continue;
            std::string name = pieces[next(8)];
            name += pieces[next(8)];
            std::string path = parent;
            if (!path.empty())
                path += "/";
            path += name;
            const std::string full = folder_ + "/" + path;
            struct stat info;
            if (::lstat(full.c_str(), &info) == 0)
                continue;
            if (next(3) == 0) {
                ASSERT_EQ(::mkdir(full.c_str(), 0700), 0);
                folders.push_back(path);
            } else {
                std::FILE *f = std::fopen(full.c_str(), "wb");
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(std::fclose(f), 0);
            }
            made_.push_back(full);
        }
    }
    void TearDown() override
    {
        for (auto at = made_.rbegin(); at != made_.rend(); ++at)
            (void)::remove(at->c_str());
        (void)::rmdir(folder_.c_str());
    }

    // The files under path (or path itself, where it is not a folder),
    // each named as the walk names it: the path given, a separator unless
    // it ends in one, the path inside it.
    static void find(const std::string &path, std::vector<std::string> *found)
    {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            found->push_back(path);
            return;
        }
        DIR *listing = ::opendir(path.c_str());
        ASSERT_NE(listing, nullptr);
        const std::string inside = path.back() == '/' ? path : path + "/";
        while (const struct dirent *entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (left_out_of_folder(name.data(), name.size()))
                continue;
            const std::string full = inside + name;
            ASSERT_EQ(::lstat(full.c_str(), &info), 0);
            if (S_ISDIR(info.st_mode))
                find(full, found);
            else
                found->push_back(full);
        }
        ::closedir(listing);
    }

    static std::vector<std::string> parts(const std::string &path)
    {
        std::vector<std::string> split = {""};
        for (char c : path) {
            if (c == '/')
                split.emplace_back();
            else
                split.back() += c;
        }
        return split;
    }

    // The rule of the order, written out here.
    static bool before(const std::string &a, const std::string &b)
    {
        const std::vector<std::string> a_parts = parts(a);
        const std::vector<std::string> b_parts = parts(b);
        for (size_t i = 0; i < a_parts.size() && i < b_parts.size(); ++i) {
            if (a_parts[i] == b_parts[i])
                continue;
            const std::string a_key = sort_key(a_parts[i]);
            const std::string b_key = sort_key(b_parts[i]);
            if (a_key != b_key)
                return a_key < b_key;
            return a_parts[i] < b_parts[i];
        }
        return a_parts.size() < b_parts.size();
    }

    static std::vector<std::string> sorted(const std::vector<std::string> &paths)
    {
        std::vector<std::string> names;
        for (const std::string &path : paths)
            find(path, &names);
        std::stable_sort(names.begin(), names.end(), before);
        return names;
    }

    static std::vector<std::string> walked(const std::vector<std::string> &paths, unsigned threads)
    {
        std::vector<const char *> given(paths.size());
        std::transform(paths.begin(), paths.end(), given.begin(),
                       [](const std::string &path) { return path.c_str(); });
        WalkOptions options = {};
        options.threads = threads;
        Walk *walk = start_walk(given.data(), given.size(), &options);
        EXPECT_NE(walk, nullptr);
        std::vector<std::string> names;
        WalkRow row;
        while (walk != nullptr && next_row(walk, &row)) {
            if (row.kind != kEntryEmptyFolder)
                names.emplace_back(row.name, row.name_length);
        }
        EXPECT_FALSE(walk != nullptr && walk_failed(walk));
        if (walk != nullptr)
            end_walk(walk);
        return names;
    }
};

TEST_F(WalkOrder, AsTheOracleSortsWhatItFinds)
{
    ASSERT_GT(made_.size(), 200U);
    const std::vector<std::vector<std::string>> given = {
        {folder_},
        {folder_ + "/"},
        {folder_, folder_ + "/", folder_ + "/aa"},
        {folder_ + "/a1", made_[0], folder_, made_[made_.size() / 2], folder_ + "/A01"},
    };
    for (const auto &paths : given) {
        const std::vector<std::string> expected = sorted(paths);
        ASSERT_FALSE(expected.empty());
        for (unsigned threads : {1U, 3U, 16U})
            EXPECT_EQ(walked(paths, threads), expected) << threads << " threads, " << paths[0];
    }
}
#endif

}  // namespace
