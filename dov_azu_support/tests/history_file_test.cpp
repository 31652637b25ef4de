#include "dov_azu_support/history_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;

std::tm local_time(int year, int month, int day, int hour, int minute) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    return tm;
}

TEST(HistoryFileName, SanitizeKeepsLettersDigitsDotAndUnderscore) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"my file-1.txt", "my_file_1.txt"},
        {".hidden", ".hidden"},
        {"中文 名:x.y", "中文_名_x.y"},
        {"a/b\\c", "a_b_c"},
        {"Ⅻ①٣é_", "Ⅻ①٣é_"},
        {"tab\there\x01!", "tab_here__"},
        {"→★", "__"},
        {"bad\xff\xfe", "bad__"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(dov::sanitize_file_name(in), out) << in;
}

TEST(HistoryFileName, PathForAGivenTime) {
    const fs::path base = "/h";
    struct Case {
        std::tm at;
        const char* label;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {local_time(2024, 3, 7, 9, 5), "L", ".txt", "/h/2024/3/20240307_L_0905.txt"},
        {local_time(2025, 1, 31, 23, 59), "L", ".txt", "/h/2025/1/20250131_L_2359.txt"},
        {local_time(2024, 12, 1, 0, 0), "北侠 1:a.b", ".txt", "/h/2024/12/20241201_北侠_1_a.b_0000.txt"},
        {local_time(2024, 3, 7, 9, 5), "a/../b\\c", "_pic 1.png", "/h/2024/3/20240307_a_.._b_c_0905_pic_1.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dov::history_file_path(base, c.label, c.suffix, c.at), fs::path(c.expected));
    }
}

TEST(HistoryFile, FirstCallMakesTheFoldersAndLaterCallsContinueOrReplace) {
    testkit::TempDir tmp;
    const fs::path base = tmp / "deep" / "history";
    const std::tm at = local_time(2024, 1, 7, 9, 5);
    const fs::path expected = base / "2024" / "1" / "20240107_L_0905.txt";

    auto first = dov::open_history_file_at(base, "L", ".txt", dov::HistoryOpen::Append, at);
    ASSERT_TRUE(first.writer);
    EXPECT_EQ(first.path, expected.string());
    EXPECT_EQ(fs::file_size(expected), 0u);
    ASSERT_TRUE(first.writer->write("one ").ok());
    first.writer.reset();

    auto again = dov::open_history_file_at(base, "L", ".txt", dov::HistoryOpen::Append, at);
    ASSERT_TRUE(again.writer);
    ASSERT_TRUE(again.writer->write("two").ok());
    again.writer.reset();
    EXPECT_EQ(testkit::file_text(expected), "one two");

    auto replaced = dov::open_history_file_at(base, "L", ".txt", dov::HistoryOpen::Replace, at);
    ASSERT_TRUE(replaced.writer);
    ASSERT_TRUE(replaced.writer->write("new").ok());
    replaced.writer.reset();
    EXPECT_EQ(testkit::file_text(expected), "new");

    auto next_minute = dov::open_history_file_at(base, "L", ".txt", dov::HistoryOpen::Append,
                                                 local_time(2024, 1, 7, 9, 6));
    EXPECT_EQ(next_minute.path, (base / "2024" / "1" / "20240107_L_0906.txt").string());
}

TEST(HistoryFile, BaseThatIsAPlainFileUsesTheFirstFreeNumberedSibling) {
    testkit::TempDir tmp;
    const fs::path base = tmp / "hist";
    std::ofstream(base) << "x";
    const std::tm at = local_time(2024, 3, 7, 9, 5);

    auto in_zero = dov::open_history_file_at(base, "L", ".txt", dov::HistoryOpen::Append, at);
    EXPECT_EQ(in_zero.path, (tmp / "hist0" / "2024" / "3" / "20240307_L_0905.txt").string());

    std::ofstream(tmp / "hist1") << "x";
    // hist0 exists now (as a folder), hist1 as a file: the next free one is hist2.
    auto in_two = dov::open_history_file_at(base, "L", ".txt", dov::HistoryOpen::Append, at);
    EXPECT_EQ(in_two.path, (tmp / "hist2" / "2024" / "3" / "20240307_L_0905.txt").string());

    for (int n = 3; n <= 255; ++n) fs::create_directory(tmp / ("hist" + std::to_string(n)));
    auto none = dov::open_history_file_at(base, "L", ".txt", dov::HistoryOpen::Append, at);
    EXPECT_FALSE(none.writer);
    EXPECT_FALSE(none.path);
    EXPECT_FALSE(fs::exists(tmp / "hist256"));
}

TEST(HistoryFile, FailuresGiveNoWriter) {
    testkit::TempDir tmp;
    std::ofstream(tmp / "file") << "x";
    const std::tm at = local_time(2024, 3, 7, 9, 5);

    // The base cannot be created below a plain file.
    auto no_base = dov::open_history_file_at(tmp / "file" / "h", "L", ".txt", dov::HistoryOpen::Append, at);
    EXPECT_FALSE(no_base.writer);

    // The month folder is taken by a file: creating it fails and so does the open.
    fs::create_directories(tmp / "h" / "2024");
    std::ofstream(tmp / "h" / "2024" / "3") << "x";
    auto no_month = dov::open_history_file_at(tmp / "h", "L", ".txt", dov::HistoryOpen::Append, at);
    EXPECT_FALSE(no_month.writer);
    EXPECT_FALSE(no_month.path);
}

TEST(HistoryFile, WithoutABaseUsesHistoryInTheWorkingFolder) {
    testkit::TempDir tmp;
    const fs::path before = fs::current_path();
    fs::current_path(tmp.path());
    auto opened = dov::open_history_file(std::nullopt, "L", "_a.png");
    fs::current_path(before);
    ASSERT_TRUE(opened.writer);
    ASSERT_TRUE(opened.path);
    EXPECT_EQ(fs::path(*opened.path).parent_path().parent_path().parent_path(), tmp / "history");
    EXPECT_TRUE(fs::exists(*opened.path));
}

TEST(BufferedFile, HoldsUpToEightKibibytesAndWritesLargerPiecesThrough) {
    testkit::TempDir tmp;
    const fs::path path = tmp / "f";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    dov::BufferedFile file(fd);

    ASSERT_TRUE(file.write(std::string(8000, 'a')).ok());
    ASSERT_TRUE(file.write(std::string(192, 'b')).ok());
    EXPECT_EQ(fs::file_size(path), 0u);  // exactly full, still nothing written
    ASSERT_TRUE(file.write("c").ok());
    EXPECT_EQ(fs::file_size(path), 8192u);
    EXPECT_EQ(file.buffered(), 1u);

    ASSERT_TRUE(file.write(std::string(9000, 'd')).ok());
    EXPECT_EQ(fs::file_size(path), 8192u + 1 + 9000);
    EXPECT_EQ(file.buffered(), 0u);

    ASSERT_TRUE(file.write("tail").ok());
    ASSERT_TRUE(file.flush().ok());
    const std::string content = testkit::file_text(path);
    EXPECT_EQ(content.size(), 8192u + 1 + 9000 + 4);
    EXPECT_EQ(content.substr(8000, 193), std::string(192, 'b') + "c");
    EXPECT_EQ(content.substr(content.size() - 4), "tail");
}

TEST(BufferedFile, FailedFlushKeepsTheBytesAndDropWritesTheRest) {
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    dov::BufferedFile file(full);
    ASSERT_TRUE(file.write("abc").ok());
    EXPECT_FALSE(file.flush().ok());
    EXPECT_EQ(file.buffered(), 3u);
    EXPECT_FALSE(file.write(std::string(9000, 'x')).ok());

    testkit::TempDir tmp;
    const fs::path path = tmp / "f";
    {
        dov::BufferedFile dropped(::open(path.c_str(), O_WRONLY | O_CREAT, 0600));
        ASSERT_TRUE(dropped.write("kept on drop").ok());
    }
    EXPECT_EQ(testkit::file_text(path), "kept on drop");
}

}  // namespace
