// SPDX-License-Identifier: MIT
// In-process tests of the globs that choose walked names (src/glob): every
// form against a table of paths, in both cases, the globs that are not
// valid with the character where each goes wrong, and the last glob that
// matches deciding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "glob.h"

namespace {

struct MatchCase {
    const char *glob;
    const char *path;  // inside the walked folder, parts joined by "/"
    bool folder;
    bool ignore_case;
    bool matches;
};

// The path as the walk of this system joins its parts.
std::string joined(const char *path)
{
    std::string text = path;
    std::replace(text.begin(), text.end(), '/', kGlobPathSeparator);
    return text;
}

const MatchCase kMatchCases[] = {
    // No "/": the name's last part, at any depth.
    {"*.dat", "a.dat", false, false, true},
    {"*.dat", "sub/deep/a.dat", false, false, true},
    {"*.dat", "a.dat.txt", false, false, false},
    {"*.dat", "sub.dat/a.txt", false, false, false},
    {"*.dat", "A.DAT", false, false, false},
    {"a.dat", "sub/a.dat", false, false, true},
    {"a.dat", "xa.dat", false, false, false},
    // A "/": the whole path inside the walked folder.
    {"sub/*.dat", "sub/a.dat", false, false, true},
    {"sub/*.dat", "a.dat", false, false, false},
    {"sub/*.dat", "x/sub/a.dat", false, false, false},
    {"sub/*.dat", "sub/deep/a.dat", false, false, false},
    {"*/a.dat", "sub/a.dat", false, false, true},
    {"*/a.dat", "a.dat", false, false, false},
    {"*/a.dat", "x/y/a.dat", false, false, false},
    {"/a.dat", "a.dat", false, false, true},
    {"/a.dat", "sub/a.dat", false, false, false},
    {"sub/deep", "sub/deep", true, false, true},
    {"sub/deep", "x/sub/deep", true, false, false},
    // ** as a whole part: any number of parts, none among them.
    {"**/x.dat", "x.dat", false, false, true},
    {"**/x.dat", "a/x.dat", false, false, true},
    {"**/x.dat", "a/b/c/x.dat", false, false, true},
    {"**/x.dat", "ax.dat", false, false, false},
    {"**", "a/b.dat", false, false, true},
    {"old/**", "old/a.dat", false, false, true},
    {"old/**", "old/a/b.dat", false, false, true},
    {"old/**", "old", true, false, false},
    {"old/**", "older/a.dat", false, false, false},
    {"a/**/b", "a/b", false, false, true},
    {"a/**/b", "a/x/b", false, false, true},
    {"a/**/b", "a/x/y/b", false, false, true},
    {"a/**/b", "a/xb", false, false, false},
    {"**/sub/**/*.dat", "q/sub/r/s/t.dat", false, false, true},
    {"**/sub/**/*.dat", "q/sub/t.dat", false, false, true},
    {"**/sub/**/*.dat", "q/sub.dat", false, false, false},
    // * and ? never cross a "/".
    {"a*b", "a/b", false, false, false},
    {"a?b", "a/b", false, false, false},
    {"a*", "a/b", false, false, false},
    {"*b", "a/b", false, false, true},  // no "/": the last part, "b"
    // * and ?: characters, not bytes.
    {"caf?.dat", "caf\xc3\xa9.dat", false, false, true},
    {"caf?.dat", "cafe.dat", false, false, true},
    {"caf?.dat", "caf.dat", false, false, false},
    {"caf??.dat", "caf\xc3\xa9.dat", false, false, false},
    {"?", "\xe2\x82\xac", false, false, true},
    {"?", "\xff", false, false, true},  // a byte that is not UTF-8: one character
    {"??", "\xff\xfe", false, false, true},
    {"*", "", false, false, true},
    {"*x*y*z", "axbyczxyz", false, false, true},
    {"*x*y*z", "axbycz!", false, false, false},
    // {a,b}: each alternative, nested too, an empty one, with a "/".
    {"{a,b}.dat", "a.dat", false, false, true},
    {"{a,b}.dat", "b.dat", false, false, true},
    {"{a,b}.dat", "c.dat", false, false, false},
    {"{a,b}.dat", "{a,b}.dat", false, false, false},
    {"x{,y}.dat", "x.dat", false, false, true},
    {"x{,y}.dat", "xy.dat", false, false, true},
    {"{*.dat,*.txt}", "sub/q.txt", false, false, true},
    {"{a,{b,c}d}", "cd", false, false, true},
    {"{a,{b,c}d}", "c", false, false, false},
    {"{sub/*,top}.dat", "sub/x.dat", false, false, true},
    {"{sub/*,top}.dat", "other/top.dat", false, false, false},  // a "/" in one: all anchored
    {"a,b", "a,b", false, false, true},                         // a comma outside braces is itself
    // [...]: one character of a set, a range, or not.
    {"[abc].dat", "b.dat", false, false, true},
    {"[abc].dat", "d.dat", false, false, false},
    {"[a-c].dat", "b.dat", false, false, true},
    {"[a-c].dat", "B.dat", false, false, false},
    {"[!a-c].dat", "d.dat", false, false, true},
    {"[!a-c].dat", "b.dat", false, false, false},
    {"[^a].dat", "b.dat", false, false, true},
    {"[]].dat", "].dat", false, false, true},
    {"[!]].dat", "].dat", false, false, false},
    {"[a-].dat", "-.dat", false, false, true},
    {"[\xc3\xa9\xc3\xa8].dat", "\xc3\xa8.dat", false, false, true},
    {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", false, false, true},
    {"[\\]]", "]", false, false, true},
    {"[/]", "/", false, false, false},  // a class never matches the separator
    // \: the next character as it is.
    {"\\*.dat", "*.dat", false, false, true},
    {"\\*.dat", "a.dat", false, false, false},
    {"a\\[b", "a[b", false, false, true},
    {"\\{a,b\\}", "{a,b}", false, false, true},
    {"\\\\", "\\", false, false, true},
    // A "/" at the end: folders only.
    {"sub/", "sub", true, false, true},
    {"sub/", "sub", false, false, false},
    {"sub/", "x/sub", true, false, true},
    // Ignoring case: ASCII and the letters of Latin, Greek and Cyrillic.
    {"*.dat", "X.DAT", false, true, true},
    {"CAF\xc3\x89.dat", "caf\xc3\xa9.DAT", false, true, true},
    {"[a-c].dat", "B.DAT", false, true, true},
    {"[A-C].dat", "b.dat", false, true, true},
    {"\xce\xa9*", "\xcf\x89mega", false, true, true},              // Ω, ω
    {"\xd0\x96*", "\xd0\xb6\xd1\x83\xd0\xba", false, true, true},  // Ж, ж
    {"Sub/*.DAT", "sub/x.dat", false, true, true},
    {"a.dat", "b.dat", false, true, false},
};

TEST(Glob, EveryFormAgainstItsPaths)
{
    for (const MatchCase &c : kMatchCases) {
        Glob glob;
        GlobFault fault = {};
        ASSERT_TRUE(compile_glob(c.glob, strlen(c.glob), c.ignore_case, &glob, &fault))
            << c.glob << ": " << (fault.problem != nullptr ? fault.problem : "");
        const std::string path = joined(c.path);
        EXPECT_EQ(glob_matches(&glob, path.data(), path.size(), c.folder), c.matches)
            << "glob " << c.glob << " path " << c.path << (c.folder ? " (folder)" : "")
            << (c.ignore_case ? " ignoring case" : "");
        EXPECT_FALSE(glob.leaves_out) << c.glob;
        free_glob(&glob);
    }
}

TEST(Glob, ExclamationMarkLeavesOut)
{
    Glob glob;
    GlobFault fault = {};
    ASSERT_TRUE(compile_glob("!*.dat", 6, false, &glob, &fault));
    EXPECT_TRUE(glob.leaves_out);
    EXPECT_TRUE(glob_matches(&glob, "a.dat", 5, false));
    free_glob(&glob);
    ASSERT_TRUE(compile_glob("\\!a", 3, false, &glob, &fault));
    EXPECT_FALSE(glob.leaves_out);
    EXPECT_TRUE(glob_matches(&glob, "!a", 2, false));
    free_glob(&glob);
}

struct FaultCase {
    const char *glob;
    size_t position;  // the character, from 1
    const char *problem;
};

const FaultCase kFaultCases[] = {
    {"", 1, "nothing to match"},
    {"!", 2, "nothing to match"},
    {"[", 1, "a [ that no ] closes"},
    {"a[b", 2, "a [ that no ] closes"},
    {"[]", 1, "a [ that no ] closes"},
    {"[!]", 1, "a [ that no ] closes"},
    {"\xc3\xa9[", 2, "a [ that no ] closes"},  // characters, not bytes
    {"!x[", 3, "a [ that no ] closes"},
    {"*\\", 2, "a \\ with nothing after it"},
    {"[a\\", 1, "a [ that no ] closes"},
    {"{a,b", 1, "a { that no } closes"},
    {"{a,{b}", 1, "a { that no } closes"},
    {"a}", 2, "a } that no { opens"},
    {"{a}}", 4, "a } that no { opens"},
    {"[z-a]", 2, "a range whose first character comes after its last"},
};

TEST(Glob, NotValidAtItsCharacter)
{
    for (const FaultCase &c : kFaultCases) {
        Glob glob;
        GlobFault fault = {};
        EXPECT_FALSE(compile_glob(c.glob, strlen(c.glob), false, &glob, &fault)) << c.glob;
        EXPECT_EQ(fault.position, c.position) << c.glob;
        EXPECT_STREQ(fault.problem, c.problem) << c.glob;
    }
}

TEST(Glob, TooManyAlternativesNotValid)
{
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "{a,b}";
    Glob glob;
    GlobFault fault = {};
    ASSERT_FALSE(compile_glob(text.data(), text.size(), false, &glob, &fault));
    EXPECT_STREQ(fault.problem, "more alternatives than 1024");
    EXPECT_EQ(fault.position, 1U);
    // Each brace is taken apart by a call of its own: 64 at most, wherever
    // they are.
    std::string braces;
    for (int i = 0; i < 65; ++i)
        braces += "{}";
    ASSERT_FALSE(compile_glob(braces.data(), braces.size(), false, &glob, &fault));
    EXPECT_STREQ(fault.problem, "more braces than 64");
    EXPECT_EQ(fault.position, 129U);
    braces.resize(128);
    ASSERT_TRUE(compile_glob(braces.data(), braces.size(), false, &glob, &fault));
    EXPECT_TRUE(glob_matches(&glob, "", 0, false));
    free_glob(&glob);
    text.resize(std::string::size_type{10} * 5);  // 1024 of them
    ASSERT_TRUE(compile_glob(text.data(), text.size(), false, &glob, &fault));
    EXPECT_TRUE(glob_matches(&glob, "abababaaab", 10, false));
    free_glob(&glob);
}

struct DecisionCase {
    std::vector<const char *> globs;
    const char *path;
    bool folder;
    bool left_out;
};

TEST(Glob, TheLastThatMatchesDecides)
{
    const DecisionCase cases[] = {
        {{"!*.dat", "x.dat"}, "x.dat", false, false},
        {{"!*.dat", "x.dat"}, "y.dat", false, true},
        {{"!*.dat", "x.dat"}, "y.txt", false, true},  // a glob that takes: others left out
        {{"x.dat", "!*.dat"}, "x.dat", false, true},
        {{"*.dat", "!x.dat"}, "y.dat", false, false},
        {{"!x.dat"}, "y.txt", false, false},
        {{"*.dat"}, "sub", true, false},  // a folder need not match a glob that takes
        {{"!sub"}, "sub", true, true},
        {{"!sub", "sub"}, "sub", true, false},
        {{"!sub/deep"}, "sub/deep", true, true},
        {{"!sub/deep"}, "sub", true, false},
        {{"!old/**"}, "old/a.dat", false, true},
        {{}, "a.dat", false, false},
    };
    for (const DecisionCase &c : cases) {
        std::vector<Glob> globs(c.globs.size());
        for (size_t i = 0; i < c.globs.size(); ++i) {
            GlobFault fault = {};
            ASSERT_TRUE(compile_glob(c.globs[i], strlen(c.globs[i]), false, &globs[i], &fault));
        }
        const std::string path = joined(c.path);
        EXPECT_EQ(globs_leave_out(globs.data(), globs.size(), path.data(), path.size(), c.folder),
                  c.left_out)
            << c.path;
        for (Glob &glob : globs)
            free_glob(&glob);
    }
}

}  // namespace
