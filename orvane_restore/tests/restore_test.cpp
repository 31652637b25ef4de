#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "orvane_restore/restore.hpp"
#include "testkit/testkit.hpp"
#include "restore_fixture.hpp"

namespace {

using namespace restore_test;
using orvane::restore_archive;

std::string big_text() {
    std::string text;
    for (int i = 0; text.size() < 300 * 1024; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

struct ExtractCase {
    const char* title;
    Contents before;  // the data folder before; empty: no folder yet
    std::vector<ZipEntry> entries;
    Contents after;
};

TEST(RestoreArchive, ExtractsEveryEntryAndLeavesOtherFiles) {
    const std::string big = big_text();
    const std::vector<ExtractCase> cases = {
        {"three database files replace older ones",
         {{"orvane.db", "old db"}, {"orvane.db-shm", "old shm"}, {"orvane.db-wal", "old wal"}, {"keep.txt", "mine"}},
         {file("orvane.db", "new db"), file("orvane.db-shm", "new shm"), file("orvane.db-wal", "new wal")},
         {{"orvane.db", "new db"}, {"orvane.db-shm", "new shm"}, {"orvane.db-wal", "new wal"}, {"keep.txt", "mine"}}},
        {"a wal missing from the archive stays as it was",
         {{"orvane.db-wal", "older wal"}},
         {file("orvane.db", "db"), file("orvane.db-shm", "shm")},
         {{"orvane.db", "db"}, {"orvane.db-shm", "shm"}, {"orvane.db-wal", "older wal"}}},
        {"missing data folder, folder entries and nested files are created",
         {},
         {folder("empty"), file("a/b/c.json", "[]"), file("./d.json", "{}")},
         {{"empty/", ""}, {"a/", ""}, {"a/b/", ""}, {"a/b/c.json", "[]"}, {"d.json", "{}"}}},
        {"stored, deflate and bzip2 entries, empty and large ones",
         {},
         {file("stored", big, ZIP_CM_STORE), file("deflated", big, ZIP_CM_DEFLATE), file("bzip2", big, ZIP_CM_BZIP2),
          file("empty", "")},
         {{"stored", big}, {"deflated", big}, {"bzip2", big}, {"empty", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        testkit::TempDir dir;
        const auto data = dir / "data";
        for (const auto& [name, content] : c.before) write_file(data / name, content);
        write_zip(dir / "backup.zip", c.entries);

        auto restored = restore_archive(dir / "backup.zip", data);

        ASSERT_TRUE(restored) << restored.error().message;
        EXPECT_EQ(contents_of(data), c.after);
    }
}

struct RefusedCase {
    const char* title;
    std::vector<ZipEntry> entries;  // "{root}" in a name or content stands for the work folder
    Contents after;                 // the whole work folder afterwards
    const char* error;              // part of the error text
    std::string corrupt = {};       // bytes in the archive whose first one is flipped
};

std::string with_root(std::string text, const fs::path& root) {
    if (auto at = text.find("{root}"); at != std::string::npos) text.replace(at, 6, root.string());
    return text;
}

TEST(RestoreArchive, RefusesUnsafeOrBrokenEntriesAndStopsAtTheFirst) {
    const Contents only_data = {{"data/", ""}};
    const std::vector<RefusedCase> cases = {
        {"parent folder", {file("../escape.txt", "x")}, only_data, ".."},
        {"parent folder inside the name", {file("a/../../escape.txt", "x")}, only_data, ".."},
        {"absolute name", {file("{root}/abs.txt", "x")}, only_data, "绝对路径"},
        {"backslashes", {file("..\\escape.txt", "x")}, only_data, "反斜杠"},
        {"drive prefix", {file("C:/escape.txt", "x")}, only_data, "盘符"},
        {"symbolic link", {special("link", S_IFLNK, "{root}")}, only_data, "符号链接"},
        {"device", {special("tty", S_IFCHR)}, only_data, "特殊文件"},
        {"encrypted entry", {encrypted("secret.txt", "hidden")}, only_data, "加密"},
        {"bad checksum", {file("orvane.db", "checked content", ZIP_CM_STORE)}, only_data, "CRC", "checked content"},
        {"entries after the first failure are not written",
         {file("first.txt", "1"), file("../escape.txt", "x"), file("second.txt", "2")},
         {{"data/", ""}, {"data/first.txt", "1"}},
         ".."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        testkit::TempDir archives;
        testkit::TempDir work;
        auto entries = c.entries;
        for (auto& entry : entries) {
            entry.name = with_root(entry.name, work.path());
            entry.content = with_root(entry.content, work.path());
        }
        const auto archive = archives / "backup.zip";
        write_zip(archive, entries);
        if (!c.corrupt.empty()) {
            auto bytes = read_file(archive);
            const auto at = bytes.find(c.corrupt);
            ASSERT_NE(at, std::string::npos);
            bytes[at] ^= 0x20;
            write_file(archive, bytes);
        }

        auto restored = restore_archive(archive, work / "data");

        ASSERT_FALSE(restored);
        EXPECT_NE(restored.error().message.find(c.error), std::string::npos) << restored.error().message;
        EXPECT_EQ(contents_of(work.path()), c.after);
    }
}

TEST(RestoreArchive, DoesNotWriteThroughALinkInTheDataFolder) {
    testkit::TempDir work;
    fs::create_directories(work / "data");
    fs::create_directories(work / "outside");
    fs::create_directory_symlink(work / "outside", work / "data" / "sub");
    write_zip(work / "backup.zip", {file("sub/escape.txt", "x")});

    auto restored = restore_archive(work / "backup.zip", work / "data");

    ASSERT_FALSE(restored);
    EXPECT_TRUE(fs::is_empty(work / "outside"));
}

TEST(RestoreArchive, NotAnArchiveLeavesTheFolderUntouched) {
    struct Case {
        const char* title;
        std::optional<std::string> file;  // nothing: no file at the path
    };
    testkit::TempDir good;
    write_zip(good / "good.zip", {file("orvane.db", "new db")});
    const auto whole = read_file(good / "good.zip");
    const std::vector<Case> cases = {
        {"text file", "not a zip archive at all"},
        {"empty file", ""},
        {"cut-off archive", whole.substr(0, whole.size() / 2)},
        {"no file", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        testkit::TempDir work;
        write_file(work / "data" / "orvane.db", "old db");
        if (c.file) write_file(work / "backup.zip", *c.file);

        EXPECT_FALSE(restore_archive(work / "backup.zip", work / "data"));
        EXPECT_EQ(contents_of(work / "data"), (Contents{{"orvane.db", "old db"}}));
    }
}

TEST(RestoreArchive, WaitsUntilNoOtherProcessHoldsTheFiles) {
    testkit::TempDir work, signals;
    write_file(work / "data" / "orvane.db", "old db");
    write_zip(work / "backup.zip", {file("orvane.db", "new db")});
    Holder holder(work / "data" / "orvane.db", signals.path());
    ASSERT_TRUE(holder.holding());

    auto restoring = std::async(std::launch::async, [&] { return restore_archive(work / "backup.zip", work / "data"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(restoring.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(read_file(work / "data" / "orvane.db"), "old db");
    holder.release();

    auto restored = restoring.get();
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(read_file(work / "data" / "orvane.db"), "new db");
}

TEST(RestoreArchive, GivesUpWhenTheFilesStayHeld) {
    testkit::TempDir work, signals;
    write_file(work / "data" / "orvane.db", "old db");
    write_zip(work / "backup.zip", {file("orvane.db-wal", "new wal"), file("orvane.db", "new db")});
    Holder holder(work / "data" / "orvane.db", signals.path());
    ASSERT_TRUE(holder.holding());

    EXPECT_FALSE(restore_archive(work / "backup.zip", work / "data", std::chrono::milliseconds(200)));
    EXPECT_EQ(contents_of(work / "data"), (Contents{{"orvane.db", "old db"}}));
}

}  // namespace
