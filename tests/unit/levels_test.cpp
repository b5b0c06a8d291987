// SPDX-License-Identifier: MIT
// In-process tests of the record logic: every byte value at every record
// position, the report's text for each, and the loading of the read window.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "levels.h"

// The test executable is linked with --wrap=calloc: the library's calloc
// calls come here, and fail while fail_calloc is set.
// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names
static bool fail_calloc = false;
extern "C" void *__real_calloc(std::size_t count, std::size_t size);
extern "C" void *__wrap_calloc(std::size_t count, std::size_t size)
{
    return fail_calloc ? nullptr : __real_calloc(count, size);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

std::string expected_name(int code)
{
    switch (code) {
    case 0: return "High";
    case 1: return "Med";
    case 2: return "Low";
    default: return "Unknown (" + std::to_string(code) + ")";
    }
}

// The report that format_report makes, which must fit its buffer.
std::string report_text(const signed char *record)
{
    char report[kReportCapacity];
    const std::size_t length = format_report(record, report);
    EXPECT_LE(length, kReportCapacity);
    return std::string(report, length);
}

std::string expected_report(const signed char *record)
{
    std::string text = "Attacks: \n";
    for (int i = 0; i < 6; ++i)
        text += "       " + std::to_string(i + 1) + " : " + expected_name(record[i]) + "\n";
    text += "\nBlocks: \n";
    for (int i = 0; i < 6; ++i)
        text += "       " + std::to_string(i + 1) + " : " + expected_name(record[6 + i]) + "\n";
    return text;
}

TEST(LevelName, NamesTheThreeCodesAndNoOther)
{
    for (int code = -128; code <= 127; ++code) {
        const char *name = level_name(static_cast<signed char>(code));
        if (code >= 0 && code <= 2) {
            ASSERT_NE(name, nullptr) << code;
            EXPECT_EQ(expected_name(code), name);
        } else {
            EXPECT_EQ(name, nullptr) << code;
        }
    }
}

// The name the report gives each code, as the page shows it in its table:
// the same text as in the report's item line, within its capacity.
TEST(LevelName, FormatsEveryCodeAsTheReportNamesIt)
{
    for (int code = -128; code <= 127; ++code) {
        char name[kLevelNameCapacity];
        const std::size_t length = format_level_name(static_cast<signed char>(code), name);
        ASSERT_LT(length, kLevelNameCapacity) << code;
        EXPECT_EQ(expected_name(code), std::string(name, length));
    }
}

// Each of the 256 byte values at each of the twelve record positions: the
// record takes exactly the bytes at 249 to 260, as signed codes, and the
// report names each of them on its own line.
TEST(LevelRecord, EveryByteValueAtEveryPosition)
{
    for (std::size_t position = 0; position < kRecordSize; ++position) {
        std::vector<unsigned char> window(kReadWindowSize, 0);
        // Neighbours that would show if the record were taken one byte off.
        window[kRecordOffset - 1] = 0x01;
        window[kRecordOffset + kRecordSize] = 0x02;
        for (int value = 0; value < 256; ++value) {
            window[kRecordOffset + position] = static_cast<unsigned char>(value);
            signed char record[kRecordSize];
            take_level_record(window.data(), record);
            const int code = value >= 128 ? value - 256 : value;
            for (std::size_t i = 0; i < kRecordSize; ++i)
                ASSERT_EQ(record[i], i == position ? code : 0)
                    << "position " << position << " value " << value << " byte " << i;
            ASSERT_EQ(report_text(record), expected_report(record))
                << "position " << position << " value " << value;
        }
    }
}

TEST(Report, WorkedExample)
{
    const signed char record[kRecordSize] = {0, 1, 2, 2, 1, 0, 2, 2, 2, 0, 0, 0};
    EXPECT_EQ(report_text(record),
              "Attacks: \n"
              "       1 : High\n"
              "       2 : Med\n"
              "       3 : Low\n"
              "       4 : Low\n"
              "       5 : Med\n"
              "       6 : High\n"
              "\n"
              "Blocks: \n"
              "       1 : Low\n"
              "       2 : Low\n"
              "       3 : Low\n"
              "       4 : High\n"
              "       5 : High\n"
              "       6 : High\n");
}

// Every code without a name and at its longest: the whole report must fit
// the buffer, not be cut short.
TEST(Report, LongestReportFitsTheBuffer)
{
    signed char record[kRecordSize];
    std::memset(record, 0x80, sizeof record);
    const std::string text = report_text(record);
    EXPECT_EQ(text, expected_report(record));
    EXPECT_EQ(text.size(), 20 + 12 * std::string("       1 : Unknown (-128)\n").size());
}

#ifndef _WIN32
// The descriptor that the next open() gets: the same before and after a
// load when the load leaves nothing open.
int next_descriptor()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
        (void)::close(fd);
    return fd;
}

class LoadReadWindow : public ::testing::Test {
protected:
    // One file per test and process: CTest runs the tests side by side, and
    // two builds may run theirs at once.
    std::string path_ = ::testing::TempDir() + "tolvarin-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".dat";

    void write_file(const std::vector<unsigned char> &data)
    {
        std::FILE *f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!data.empty()) {
            ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
        }
        ASSERT_EQ(std::fclose(f), 0);
    }
    void TearDown() override { (void)std::remove(path_.c_str()); }
};

// A pattern with no zero byte, so that every zero in the window is one the
// file did not supply.
std::vector<unsigned char> pattern(std::size_t size)
{
    std::vector<unsigned char> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(1 + i % 251);
    return data;
}

TEST_F(LoadReadWindow, HoldsTheFirstBytesAndZerosAfterThem)
{
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{250}, kReadWindowSize - 1,
                             kReadWindowSize, kReadWindowSize + 1, 3 * kReadWindowSize}) {
        const std::vector<unsigned char> data = pattern(size);
        write_file(data);
        const int descriptor = next_descriptor();
        unsigned char *window = nullptr;
        ASSERT_EQ(load_read_window(path_.c_str(), &window), kLoadOk) << size;
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(next_descriptor(), descriptor) << "the file is left open, size " << size;
        for (std::size_t i = 0; i < kReadWindowSize; ++i)
            ASSERT_EQ(window[i], i < size ? data[i] : 0) << "size " << size << " offset " << i;
        std::free(window);
    }
}

TEST_F(LoadReadWindow, MissingFileIsAnOpenFailure)
{
    const int descriptor = next_descriptor();
    unsigned char *window = reinterpret_cast<unsigned char *>(&window);
    EXPECT_EQ(load_read_window(path_.c_str(), &window), kLoadOpenFailed);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(next_descriptor(), descriptor);
}

TEST_F(LoadReadWindow, NoMemoryClosesTheFile)
{
    write_file(pattern(300));
    const int descriptor = next_descriptor();
    unsigned char *window = reinterpret_cast<unsigned char *>(&window);
    fail_calloc = true;
    const LoadResult loaded = load_read_window(path_.c_str(), &window);
    fail_calloc = false;
    EXPECT_EQ(loaded, kLoadNoMemory);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(next_descriptor(), descriptor) << "the file is left open";
}

TEST(LoadReadWindowDirectory, ReadingADirectoryIsAReadFailure)
{
    const int descriptor = next_descriptor();
    unsigned char *window = reinterpret_cast<unsigned char *>(&window);
    EXPECT_EQ(load_read_window(::testing::TempDir().c_str(), &window), kLoadReadFailed);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(next_descriptor(), descriptor) << "the directory is left open";
}
#endif

}  // namespace
