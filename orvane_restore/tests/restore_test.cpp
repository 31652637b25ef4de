#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>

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
    const std::string db = client_database();
    const std::vector<ExtractCase> cases = {
        {"three database files replace older ones",
         {{"orvane.db", "old db"}, {"orvane.db-shm", "old shm"}, {"orvane.db-wal", "old wal"}, {"keep.txt", "mine"}},
         {file("orvane.db", db), file("orvane.db-shm", "new shm"), file("orvane.db-wal", "new wal")},
         {{"orvane.db", db}, {"orvane.db-shm", "new shm"}, {"orvane.db-wal", "new wal"}, {"keep.txt", "mine"}}},
        {"a wal and shm missing from the archive go with the database they belonged to",
         {{"orvane.db-wal", "older wal"}, {"orvane.db-shm", "older shm"}, {"other.db-wal", "not restored"}},
         {file("orvane.db", db)},
         {{"orvane.db", db}, {"other.db-wal", "not restored"}}},
        {"without a database in the archive its wal stays",
         {{"orvane.db", "old db"}, {"orvane.db-wal", "old wal"}},
         {file("settings.json", "{}")},
         {{"orvane.db", "old db"}, {"orvane.db-wal", "old wal"}, {"settings.json", "{}"}}},
        {"missing data folder, folder entries and nested files are created",
         {},
         {folder("empty"), file("a/b/c.json", "[]"), file("./d.json", "{}")},
         {{"empty/", ""}, {"a/", ""}, {"a/b/", ""}, {"a/b/c.json", "[]"}, {"d.json", "{}"}}},
        {"replacement files a killed restore left go, other hidden files stay",
         {{".orvane.db.Ab12Cd", "partial db"}, {".orvane.db-wal.zz99YY", "partial wal"}, {"a/.c.json.000000", "partial"},
          {".orvane.db.notes", "mine"}, {".orvane.db.Ab12C_", "mine"}, {".keep.txt.Ab12Cd", "not restored"}},
         {file("orvane.db", db), file("a/c.json", "[]")},
         {{"orvane.db", db}, {"a/", ""}, {"a/c.json", "[]"}, {".orvane.db.notes", "mine"}, {".orvane.db.Ab12C_", "mine"},
          {".keep.txt.Ab12Cd", "not restored"}}},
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
    const char* error;              // part of the error text
    std::string corrupt = {};       // bytes in the archive whose first one is flipped
    orvane::RestoreLimits limits = {};
};

std::string with_root(std::string text, const fs::path& root) {
    if (auto at = text.find("{root}"); at != std::string::npos) text.replace(at, 6, root.string());
    return text;
}

std::string nested(int levels) {
    std::string name;
    for (int i = 0; i < levels; ++i) name += "d/";
    return name;
}

// Deflates to about a thousandth of its size.
std::string zeros(std::size_t size) { return std::string(size, '\0'); }

TEST(RestoreArchive, RefusesUnsafeBrokenOrOversizedArchivesAndWritesNoneOfThem) {
    orvane::RestoreLimits ten_bytes;
    ten_bytes.total_bytes = 10;
    orvane::RestoreLimits two_entries;
    two_entries.entries = 2;
    orvane::RestoreLimits nine_bytes_free;
    nine_bytes_free.free_space = [](const fs::path&) -> orvane::Result<std::uint64_t> { return 9; };
    orvane::RestoreLimits space_unknown;
    space_unknown.free_space = [](const fs::path&) -> orvane::Result<std::uint64_t> {
        return orvane::fail("无法读取磁盘空间: Input/output error");
    };
    const std::vector<RefusedCase> cases = {
        {"parent folder", {file("../escape.txt", "x")}, ".."},
        {"parent folder inside the name", {file("a/../../escape.txt", "x")}, ".."},
        {"absolute name", {file("{root}/abs.txt", "x")}, "绝对路径"},
        {"backslashes", {file("..\\escape.txt", "x")}, "反斜杠"},
        {"drive prefix", {file("C:/escape.txt", "x")}, "盘符"},
        {"symbolic link", {special("link", S_IFLNK, "{root}")}, "符号链接"},
        {"device", {special("tty", S_IFCHR)}, "特殊文件"},
        {"encrypted entry", {encrypted("secret.txt", "hidden")}, "加密"},
        {"bad checksum", {file("orvane.db", "checked content", ZIP_CM_STORE)}, "CRC", "checked content"},
        {"entries before and after an unsafe one", {file("first.txt", "1"), file("../escape.txt", "x"), file("second.txt", "2")}, ".."},
        {"entries before a broken one", {file("first.txt", "1"), file("orvane.db", "checked content", ZIP_CM_STORE)}, "CRC", "checked content"},
        {"folders before a broken entry", {folder("newdir/sub"), file("other/deeper/x.db", "checked content", ZIP_CM_STORE)}, "CRC", "checked content"},
        {"an entry nested past what a path can hold", {file(nested(3000) + "f", "x")}, "无法创建文件夹"},
        {"an entry that inflates a thousandfold past 64 MiB", {file("first.txt", "1"), file("orvane.db", zeros((64u << 20) + 1))}, "压缩比"},
        {"more than the total", {file("a", "123456"), file("b", "123456")}, "过大", {}, ten_bytes},
        {"more entries than allowed", {file("a", "1"), file("b", "2"), file("c", "3")}, "条目过多", {}, two_entries},
        {"more than the free space", {file("a", "123456"), file("b", "1234")}, "磁盘空间不足", {}, nine_bytes_free},
        {"free space unknown", {file("a", "1")}, "无法读取磁盘空间", {}, space_unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        testkit::TempDir archives;
        testkit::TempDir work;
        write_file(work / "data" / "orvane.db", "old db");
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

        auto restored = restore_archive(archive, work / "data", orvane::release_wait_limit, c.limits);

        ASSERT_FALSE(restored);
        EXPECT_NE(restored.error().message.find(c.error), std::string::npos) << restored.error().message;
        EXPECT_EQ(contents_of(work.path()), (Contents{{"data/", ""}, {"data/orvane.db", "old db"}}));
    }
}

TEST(RestoreArchive, AsksForTheFreeSpaceWhereTheDataFolderWillBe) {
    testkit::TempDir work;
    write_zip(work / "backup.zip", {file("a", "123456"), file("b/c", "1234")});
    std::vector<fs::path> asked;
    orvane::RestoreLimits exactly_enough;
    exactly_enough.free_space = [&](const fs::path& folder) -> orvane::Result<std::uint64_t> {
        asked.push_back(folder);
        return 10;
    };
    auto restored = restore_archive(work / "backup.zip", work / "new" / "data", orvane::release_wait_limit, exactly_enough);
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(asked, std::vector<fs::path>{work.path()});
    EXPECT_EQ(contents_of(work / "new" / "data"), (Contents{{"a", "123456"}, {"b/", ""}, {"b/c", "1234"}}));
}

TEST(RestoreArchive, ARefusedArchiveLeavesNoDataFolderItMade) {
    testkit::TempDir work;
    testkit::TempDir archives;
    write_zip(archives / "backup.zip", {file("a/b.db", "checked content", ZIP_CM_STORE)});
    auto bytes = read_file(archives / "backup.zip");
    bytes[bytes.find("checked content")] ^= 0x20;
    write_file(archives / "backup.zip", bytes);

    EXPECT_FALSE(restore_archive(archives / "backup.zip", work / "new" / "data"));
    EXPECT_TRUE(contents_of(work.path()).empty());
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

// A database is the client's by its mark, or, unmarked, by holding the client's tables and no
// others, as a file of an earlier release does; any other goes nowhere, and nor does the rest of
// its archive.
TEST(RestoreArchive, RestoresOnlyDatabasesTheClientCanStartOn) {
    struct Case {
        const char* title;
        std::string name;
        std::string database;
        bool restored;
    };
    const std::vector<Case> cases = {
        {"the client's own", "orvane.db", client_database(), true},
        {"an earlier release's, unmarked", "orvane.db", client_database("pragma application_id = 0"), true},
        {"unmarked, with a table of another program", "orvane.db",
         client_database("pragma application_id = 0; create table notes(x)"), false},
        {"marked by another program", "orvane.db", client_database("pragma application_id = 7"), false},
        {"another program's in a folder of its own", "old/notes.db", client_database("pragma application_id = 7"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        testkit::TempDir work;
        const Contents before = {{"orvane.db", "current db"}, {"orvane.db-wal", "current wal"}};
        for (const auto& [name, content] : before) write_file(work / "data" / name, content);
        write_zip(work / "backup.zip", {file("settings.json", "{}"), file(c.name, c.database), file("orvane.db-shm", "")});

        auto restored = restore_archive(work / "backup.zip", work / "data");

        if (c.restored) {
            ASSERT_TRUE(restored) << restored.error().message;
            EXPECT_EQ(contents_of(work / "data"),
                      (Contents{{"settings.json", "{}"}, {c.name, c.database}, {"orvane.db-shm", ""}}));
        } else {
            ASSERT_FALSE(restored);
            EXPECT_EQ(restored.error().message, c.name + " 不是有效的数据库（不是本程序的数据库）");
            EXPECT_EQ(contents_of(work / "data"), before);
        }
    }
}

TEST(RestoreArchive, WaitsUntilNoOtherProcessHoldsTheFiles) {
    testkit::TempDir work, signals;
    write_file(work / "data" / "orvane.db", "old db");
    const std::string new_db = client_database();
    write_zip(work / "backup.zip", {file("orvane.db", new_db)});
    Holder holder(work / "data" / "orvane.db", signals.path());
    ASSERT_TRUE(holder.holding());

    // Seen held a second time: the first look, which must not have let it write, is over.
    std::promise<void> looked_twice;
    int looks = 0;
    auto count_look = [&] {
        if (++looks == 2) looked_twice.set_value();
    };
    auto restoring = std::async(std::launch::async, [&] {
        return restore_archive(work / "backup.zip", work / "data", orvane::release_wait_limit, {}, count_look);
    });
    ASSERT_EQ(looked_twice.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(restoring.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(read_file(work / "data" / "orvane.db"), "old db");
    holder.release();

    auto restored = restoring.get();
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(read_file(work / "data" / "orvane.db"), new_db);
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

namespace sqlite_files {

// Runs `sql` on the database at `path`; `count` gets the first column of the last row.
bool run_sql(sqlite3* db, const std::string& sql, long* count = nullptr) {
    auto take = [](void* out, int, char** values, char**) {
        if (out && values[0]) *static_cast<long*>(out) = std::stol(values[0]);
        return 0;
    };
    return sqlite3_exec(db, sql.c_str(), take, count, nullptr) == SQLITE_OK;
}

sqlite3* open_db(const fs::path& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

}  // namespace sqlite_files

// A client that stopped left its database with the newest pages still in the log beside it; the
// restored database must be read as the archive holds it, not with that log replayed over it.
TEST(RestoreArchive, RestoredDatabaseIsNotReadThroughTheOldLog) {
    using namespace sqlite_files;
    testkit::TempDir work;
    write_zip(work / "backup.zip",
              {file("orvane.db", client_database("insert into cmd_alias values (1, 1, 'a', 'x', 't'), (2, 1, 'b', 'y', 't'), "
                                                 "(3, 1, 'c', 'z', 't')"))});

    fs::create_directories(work / "live");
    fs::create_directories(work / "data");
    sqlite3* db = open_db(work / "live" / "orvane.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(run_sql(db, "pragma journal_mode = wal; pragma wal_autocheckpoint = 0; create table t(x);"));
    for (const char* name : {"orvane.db", "orvane.db-wal", "orvane.db-shm"}) {
        ASSERT_TRUE(fs::exists(work / "live" / name)) << name;
        fs::copy_file(work / "live" / name, work / "data" / name);
    }
    sqlite3_close(db);

    auto restored = restore_archive(work / "backup.zip", work / "data");
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_FALSE(fs::exists(work / "data" / "orvane.db-wal"));
    EXPECT_FALSE(fs::exists(work / "data" / "orvane.db-shm"));
    db = open_db(work / "data" / "orvane.db");
    ASSERT_TRUE(db);
    long rows = -1;
    EXPECT_TRUE(run_sql(db, "select count(*) from cmd_alias;", &rows));
    EXPECT_EQ(rows, 3);
    sqlite3_close(db);
}

}  // namespace
