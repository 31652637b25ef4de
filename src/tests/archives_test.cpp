// The archive jobs on databases and folders of their own: export, import, backup and the
// launch of the restore tool.
#include "archives/archive_json.hpp"
#include "archives/archive_tables.hpp"
#include "archives/migrate.hpp"
#include "archives/status_window.hpp"
#include "archives/zip_archive.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "platform/log.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <sys/resource.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

namespace orvane {
namespace {

using namespace dov::db;
namespace fs = std::filesystem;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Texts that the jobs post, in order; status texts carry their colour as " @<index>".
class Posts {
public:
    Posts() { dov::install_ui_channel(&channel_); }
    ~Posts() { dov::install_ui_channel(nullptr); }

    std::vector<std::string> take() {
        std::vector<std::string> texts;
        while (auto message = channel_.try_take()) {
            if (auto* p = std::get_if<dov::ui::MigrateProgress>(&*message)) texts.push_back(p->text);
            if (auto* s = std::get_if<dov::ui::MigrateStatus>(&*message)) {
                texts.push_back(s->text + (s->colour ? " @" + std::to_string(*s->colour) : ""));
            }
            if (std::holds_alternative<dov::ui::QuitForRestore>(*message)) texts.push_back("quit");
            if (auto* n = std::get_if<dov::ui::ShowServiceNotice>(&*message)) texts.push_back("notice: " + n->text);
        }
        return texts;
    }

private:
    dov::UiChannel channel_;
};

void name_uniquely(AccountInfoEntity& r, int i) {
    r.profile = "档案" + std::to_string(i);
    r.description = "带\"引号\"\n和\\反斜杠";
}
void name_uniquely(GlobalVar& r, int i) { r.var_name = "v" + std::to_string(i); }
void name_uniquely(CmdAliasEntity& r, int i) { r.alias_name = "a" + std::to_string(i); }
template <class T>
void name_uniquely(T&, int) {}

// Tables named like a copy that an import makes: the table, "_" and a 14-digit stamp.
const std::string kCopyTables = "sqlite_master where type = 'table' and name glob '*_" + [] {
    std::string digits;
    for (int i = 0; i < 14; ++i) digits += "[0-9]";
    return digits;
}() + "'";

class Archives : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(run_schema_scripts(db));
        ASSERT_TRUE(run_schema_scripts(other));
    }

    // `n` rows in every table, each with every field filled.
    void seed(DbHandle& target, int n) {
        for_each_archive_table([&](const auto& table) {
            using T = typename std::decay_t<decltype(table)>::Entity;
            std::vector<T> records(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) name_uniquely(records[static_cast<std::size_t>(i)], i);
            table.fill(records, now_local());
            EXPECT_TRUE(Table<T>::insert_batch(target, records, records.size()));
            return true;
        });
    }

    template <class T>
    std::vector<T> rows(DbHandle& source) {
        auto read = select<T>(source, Sql{"select * from " + std::string(Record<T>::table) + " order by id", {}});
        EXPECT_TRUE(read) << read.error().message;
        return read.value_or(std::vector<T>{});
    }

    std::int64_t count(DbHandle& source, const std::string& where_sql) {
        auto read = source.query(Sql{"select count(*) as n from " + where_sql, {}});
        EXPECT_TRUE(read);
        return std::get<std::int64_t>(read->at(0).at(0).second);
    }

    // An archive of the given entries, as another program might have written it.
    fs::path archive_of(const std::vector<std::pair<std::string, std::string>>& entries) {
        const fs::path file = dir / ("made" + std::to_string(++archives_) + ".zip");
        auto writer = ZipWriter::create(file, {});
        EXPECT_TRUE(writer);
        for (const auto& [name, text] : entries) EXPECT_TRUE(writer->add(name, text));
        EXPECT_TRUE(writer->finish());
        return file;
    }

    testkit::TempDir dir;
    DbHandle db{dir / "orvane.db"};
    DbHandle other{dir / "other.db"};
    Posts posts;
    int archives_ = 0;
};

TEST_F(Archives, ExportThenImportIntoAFreshDatabaseGivesTheSameRows) {
    seed(db, 3);
    const fs::path file = dir / "export.zip";
    export_job(file.string(), &db);
    EXPECT_EQ(posts.take(), (std::vector<std::string>{"导出: 100%", "导出: 10%", "导出: 20%", "导出: 30%", "导出: 40%",
                                                      "导出: 50%", "导出: 60%", "导出: 70%", "导出: 80%", "导出: 90%",
                                                      "导出: 100%"}));
    auto archive = ZipReader::open(file);
    ASSERT_TRUE(archive);
    std::vector<std::string> entries;
    for_each_archive_table([&](const auto& table) { return entries.emplace_back(table.entry), true; });
    EXPECT_EQ(archive->names(), entries);

    import_job(file.string(), &other);
    EXPECT_EQ(posts.take(), (std::vector<std::string>{"导入: 11%", "导入: 22%", "导入: 33%", "导入: 44%", "导入: 55%",
                                                      "导入: 66%", "导入: 77%", "导入: 88%", "导入: 100%",
                                                      "导入数据已完成，\n请重启应用！ @127"}));
    for_each_archive_table([&](const auto& table) {
        using T = typename std::decay_t<decltype(table)>::Entity;
        EXPECT_EQ(rows<T>(other), rows<T>(db)) << table.entry;
        EXPECT_EQ(rows<T>(other).size(), 3u) << table.entry;
        return true;
    });
    EXPECT_EQ(count(other, kCopyTables), 0) << "a copy table stayed";
}

TEST_F(Archives, ExportTextIsIndentedJsonWithEveryKeyAndUnescapedChinese) {
    const std::string now = format_date_time(now_local());
    ASSERT_TRUE(db.execute(Sql{"insert into account_info (id, cache_size, server_address, server_port, profile, ctime, "
                               "utime, login_count, description, max_config_versions, toggle_timers, toggle_triggers) "
                               "values (7, 0, '', 0, '档案', ?, ?, 0, ?, 0, 0, 0)",
                               {now, now, std::string("引\"号\n\\")}}));
    const fs::path file = dir / "export.zip";
    write_text(file, "old content");
    export_job(file.string(), &db);
    auto archive = ZipReader::open(file);
    ASSERT_TRUE(archive);
    const std::string text = archive->read("accounts.json", 1 << 20).value().value();
    EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": 7,\n    \"profile\": \"档案\",\n    \"username\": null,\n"))
        << text;
    EXPECT_NE(text.find("    \"description\": \"引\\\"号\\n\\\\\",\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("    \"default_font\": null\n  }\n]")) << text;
    EXPECT_EQ(archive->read("aliases.json", 1 << 20).value(), "[]");
}

// Text from elsewhere (a game's own encoding) goes out and comes back byte for byte.
TEST_F(Archives, TextThatIsNotUtf8IsExportedAndImportedUnchanged) {
    const std::string now = format_date_time(now_local());
    const std::string name = "变量\xff";
    const std::string value = "\xb5\xc7\xc2\xbd a\xc3 \x80\xed\xa0\x80 é中\x01\"";
    ASSERT_TRUE(db.execute(Sql{"insert into global_var values (1, 'String', ?, ?, ?, ?)", {name, value, now, now}}));
    const fs::path file = dir / "export.zip";
    export_job(file.string(), &db);
    EXPECT_EQ(posts.take().back(), "导出: 100%");
    auto archive = ZipReader::open(file);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->names().size(), kArchiveTableCount);
    const std::string text = archive->read("global_vars.json", 1 << 20).value().value();
    EXPECT_NE(text.find(R"("var_name": "变量\udcff")"), std::string::npos) << text;

    import_job(file.string(), &other);
    EXPECT_EQ(posts.take().back(), "导入数据已完成，\n请重启应用！ @127");
    const auto vars = rows<GlobalVar>(other);
    ASSERT_EQ(vars.size(), 1u);
    EXPECT_EQ(vars[0].var_name, name);
    EXPECT_EQ(vars[0].var_value, value);
}

// The archive's JSON as the import reads it: the escapes of other writers, and what is no JSON.
TEST(ArchiveJson, ReadsEveryEscapeAndNumberAndRefusesWhatIsNoJson) {
    struct Case {
        std::string text;
        std::string read;  // the elements, each dumped and followed by ";", or the error's start
    };
    const Case cases[] = {
        {R"([{"s": "\u00e9\ud83d\ude00\n\/\"", "n": null}])", R"({"n":null,"s":"é😀\n/\""};)"},
        {"[1, -2, 18446744073709551615, 1.5e2, true]", "1;-2;18446744073709551615;150.0;true;"},
        {" [ [ 0 , \"a\" ] ] ", "[0,\"a\"];"},
        {"[]", ""},
        {R"(["\udcff"])", "error: the byte"},  // read back as the byte, which no JSON writer takes
        {R"(["\udc10"])", "error: lone trailing surrogate"},
        {R"(["\ud800"])", "error: lone leading surrogate"},
        {"[\"\xff\"]", "error: invalid UTF-8 in string"},
        {"[\"a\x01\"]", "error: control character"},
        {"[1,]", "error: expected value"},
        {"[01]", "error: expected `,` or `]`"},
        {"[1] x", "error: trailing characters"},
        {"[1.]", "error: invalid number"},
        {R"([{"a": 1, "a": 2}])", "error: duplicate field `a`"},
        {R"({"a": 1})", "error: invalid type: expected a sequence"},
        {"", "error: EOF while parsing a value at line 1 column 1"},
        {"[\n  {\"a\": tru}", "error: expected value at line 2 column 9"},
    };
    for (const Case& c : cases) {
        std::string read;
        auto done = read_records_json(c.text, EntryBounds{}, [&](const nlohmann::json& element) -> Status {
            if (element.is_string() && element.get<std::string>() == "\xff") return fail("the byte");
            read += element.dump() + ";";
            return {};
        });
        if (!done) read = "error: " + done.error().error.message;
        EXPECT_TRUE(read.starts_with(c.read)) << c.text << " read as " << read;
        EXPECT_FALSE(!done && done.error().refusal) << c.text;
    }
}

// Hostile entries of a small archive: each is refused at once, unbuilt, with a notice that
// names the file, and the database stays as it was.
TEST_F(Archives, HostileEntriesAreRefusedQuicklyWithANoticeNamingTheFile) {
    seed(db, 1);
    const auto accounts_before = rows<AccountInfoEntity>(db);
    auto repeated = [](std::string text, std::string_view unit, std::size_t size) {
        text.reserve(size + unit.size());
        while (text.size() < size) text += unit;
        return text;
    };
    constexpr std::size_t kBig = 16u << 20;
    struct Case {
        const char* title;
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"nested arrays", repeated("", "[", kBig), "嵌套超过两层"},
        {"nesting inside a record", repeated(R"([{"a": )", "[", kBig), "嵌套超过两层"},
        {"one record of many values", repeated("[[0", ",0", kBig), "一条记录超过 64 个值"},
        {"one record wider than a record's text", repeated(R"([{"a": ")", "x", (64u << 20) + 64), "一条记录超过 64 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path file = archive_of({{"accounts.json", c.text}});
        // A guard against the old stall (minutes, gigabytes), loose enough for a sanitizer build
        // on a busy machine; the import's speed itself is not what this checks.
        const auto start = std::chrono::steady_clock::now();
        import_job(file.string(), &db);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(posts.take(), (std::vector<std::string>{"导入失败 @172", "notice: 导入失败：accounts.json " + c.reason}));
        EXPECT_EQ(rows<AccountInfoEntity>(db), accounts_before);
    }
}

// An export or backup that fails leaves the file at its path as it was and no temporary.
TEST_F(Archives, AFailedExportOrBackupLeavesTheEarlierFileAsItWas) {
    seed(db, 2);
    const fs::path file = dir / "export.zip";
    export_job(file.string(), &db);
    const std::string good = read_text(file);
    ASSERT_EQ(ZipReader::open(file)->names().size(), kArchiveTableCount);
    (void)posts.take();

    ASSERT_TRUE(db.execute(Sql{"alter table trigger_info rename to trigger_info_gone", {}}));
    export_job(file.string(), &db);
    const auto shown = posts.take();
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[4], "导出: 40%");
    EXPECT_TRUE(shown[5].starts_with("导出失败：")) << shown[5];
    ASSERT_TRUE(db.execute(Sql{"alter table trigger_info_gone rename to trigger_info", {}}));

    export_job(file.string(), nullptr);
    EXPECT_EQ(posts.take(), (std::vector<std::string>{"导出: 100%", "导出失败：数据库连接无效！"}));

    fs::create_directories(dir / "data");
    write_text(dir / "data" / "orvane.db", "db");  // the other two files are missing
    backup_job(file.string(), dir / "data", nullptr);
    EXPECT_EQ(posts.take(), (std::vector<std::string>{"备份: 100%", "备份: 25%", "备份失败：找不到文件 orvane.db-shm"}));

    EXPECT_EQ(read_text(file), good);
    export_job((dir / "no such folder" / "x.zip").string(), &db);
    EXPECT_EQ(posts.take(), (std::vector<std::string>{"导出: 100%", "导出失败：无法创建文件: No such file or directory"}));
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"data", "export.zip", "orvane.db", "orvane.db-shm", "orvane.db-wal",
                                               "other.db", "other.db-shm", "other.db-wal"}));
}

// A temporary that a killed export left is removed by the next one into that folder; one that
// a running writer holds, and files that only look alike, stay.
TEST_F(Archives, TheNextExportRemovesTheTemporaryOfAKilledOne) {
    const fs::path target = dir / "killed.zip";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto writer = ZipWriter::create(target, {});
        if (writer) (void)writer->add("a.json", std::string(100000, 'a'));
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        if (entry.path().filename().string().starts_with("killed.zip.")) left.push_back(entry.path());
    }
    ASSERT_EQ(left.size(), 1u) << "the killed writer left its temporary";

    auto running = ZipWriter::create(dir / "running.zip", {});
    ASSERT_TRUE(running);
    export_job((dir / "kept.zip").string(), &db);
    fs::copy_file(dir / "kept.zip", dir / "kept.zip.backup");  // a whole archive, as a user copies it
    write_text(dir / "letter.zip.Ab12Cd", "not an archive");
    export_job((dir / "next.zip").string(), &db);
    EXPECT_EQ(posts.take().back(), "导出: 100%");
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_TRUE(fs::exists(dir / "kept.zip.backup"));
    EXPECT_TRUE(fs::exists(dir / "letter.zip.Ab12Cd"));
    std::size_t temporaries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        temporaries += entry.path().filename().string().starts_with("running.zip.");
    }
    EXPECT_EQ(temporaries, 1u) << "a running writer's temporary was removed";
    EXPECT_TRUE(running->finish());
    EXPECT_TRUE(ZipReader::open(dir / "running.zip"));
}

TEST_F(Archives, ProgressIsCutToAByteAndCountsOn) {
    struct Case {
        float step, total;
        std::string text;
    };
    const Case cases[] = {{0, 10, "导出: 10%"}, {9, 10, "导出: 100%"}, {2, 4, "导出: 75%"}, {0, 0, "导出: 255%"}};
    for (const Case& c : cases) {
        EXPECT_EQ(report_progress(c.step, c.total, "导出: "), c.step + 1);
        EXPECT_EQ(posts.take(), std::vector<std::string>{c.text});
    }
}

TEST_F(Archives, EntryTimesAreOneUtcMomentInDosFields) {
    using namespace std::chrono;
    struct Case {
        sys_seconds moment;
        DosTime expected;
    };
    const Case cases[] = {
        {sys_days{2026y / 12 / 16} + 13h + 4min + 59s, {(13 << 11) | (4 << 5) | 29, (46 << 9) | (12 << 5) | 16}},
        {sys_days{1979y / 12 / 31} + 23h, {}},
        {sys_days{2108y / 1 / 1}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_time_of(c.moment), c.expected);
}

TEST_F(Archives, ImportedRowsWinEveryClashButAStoredAccountKeepsItsProfile) {
    AccountInfoEntity kept, replaced, same_profile;
    kept.id = 1, kept.profile = "kept";
    replaced.id = 2, replaced.profile = "old";
    same_profile.id = 3, same_profile.profile = "taken";
    std::vector<AccountInfoEntity> stored{kept, replaced, same_profile};
    fill_account_defaults(stored);
    ASSERT_TRUE(Table<AccountInfoEntity>::insert_batch(db, stored, 3));
    GlobalVar var;
    var.id = 10, var.var_name = "hp", var.var_value = "1";
    std::vector<GlobalVar> vars{var};
    fill_global_var_defaults(vars);
    ASSERT_TRUE(Table<GlobalVar>::insert_batch(db, vars, 1));

    std::vector<std::pair<std::string, std::string>> entries;
    for_each_archive_table([&](const auto& table) { return entries.emplace_back(table.entry, "[]"), true; });
    entries[0].second = R"([{"id": 2, "profile": "new"}, {"id": 4, "profile": "taken"}, {"profile": "fresh", "x": 1}])";
    entries[6].second = R"([{"id": 11, "var_name": "hp", "var_value": "2", "var_type": "Integer"}])";
    import_job(archive_of(entries).string(), &db);
    EXPECT_EQ(posts.take().back(), "导入数据已完成，\n请重启应用！ @127");

    std::vector<std::pair<std::int64_t, std::string>> accounts;
    for (const auto& a : rows<AccountInfoEntity>(db)) accounts.emplace_back(*a.id, *a.profile);
    ASSERT_EQ(accounts.size(), 5u);
    EXPECT_EQ(accounts[0], (std::pair<std::int64_t, std::string>{1, "kept"}));
    EXPECT_EQ(accounts[1], (std::pair<std::int64_t, std::string>{2, "new"}));
    EXPECT_EQ(accounts[2], (std::pair<std::int64_t, std::string>{3, "taken"}));  // its versions keep their owner
    EXPECT_EQ(accounts[3], (std::pair<std::int64_t, std::string>{4, "taken(导入)"}));
    EXPECT_EQ(accounts[4].second, "fresh");
    EXPECT_GT(accounts[4].first, 4) << "a record without id gets a fresh one";
    const auto stored_vars = rows<GlobalVar>(db);
    ASSERT_EQ(stored_vars.size(), 1u);
    EXPECT_EQ(stored_vars[0].id, 11);
    EXPECT_EQ(stored_vars[0].var_type, VarType::Integer);
}

TEST_F(Archives, AnImportedReceiveCacheOfZeroIsStoredAsTheSmallestTheAccountFormTakes) {
    std::vector<std::pair<std::string, std::string>> entries;
    for_each_archive_table([&](const auto& table) { return entries.emplace_back(table.entry, "[]"), true; });
    entries[0].second = R"([{"id": 5, "profile": "zero", "cache_size": 0}, {"id": 6, "profile": "most", "cache_size": 65535}])";
    import_job(archive_of(entries).string(), &db);
    EXPECT_EQ(posts.take().back(), "导入数据已完成，\n请重启应用！ @127");
    std::vector<std::optional<std::uint16_t>> caches;
    for (const auto& a : rows<AccountInfoEntity>(db)) caches.push_back(a.cache_size);
    EXPECT_EQ(caches, (std::vector<std::optional<std::uint16_t>>{smallest_cache_size, 65535}));
}

TEST_F(Archives, ImportStopsAtTheFirstBadTableAndKeepsThatTableWhole) {
    seed(db, 2);
    const auto accounts_before = rows<AccountInfoEntity>(db);
    const auto groups_before = rows<TimerGroupInfoEntity>(db);
    const auto timers_before = rows<TimerInfoEntity>(db);
    std::vector<std::pair<std::string, std::string>> all;
    for_each_archive_table([&](const auto& table) { return all.emplace_back(table.entry, "[]"), true; });

    struct Case {
        std::size_t bad;      // the entry spoiled
        std::string content;  // none: left out
        std::vector<std::string> posted;
    };
    const Case cases[] = {
        // a missing entry reads as no text
        {2, "", {"导入: 11%", "导入: 22%", "导入失败 @172",
                 "notice: 导入失败：timer_infos.json 解析出错（EOF while parsing a value at line 1 column 1）"}},
        // a repeated key
        {2, "[{\"a\": 1, \"a\": 2}]", {"导入: 11%", "导入: 22%", "导入失败 @172",
                                       "notice: 导入失败：timer_infos.json 解析出错（duplicate field `a` at line 1 column 14）"}},
        // a value of the wrong type
        {3, R"([{"id": "x"}])", {"导入: 11%", "导入: 22%", "导入: 33%", "导入失败 @172", "notice: 导入失败：trigger_set.json 解析出错（"}},
        // the batch itself clashes
        {0, R"([{"id": 5, "profile": "p"}, {"id": 6, "profile": "p"}])",
         {"导入失败 @172", "notice: 导入失败：accounts.json 合并出错（"}},
    };
    for (const Case& c : cases) {
        auto entries = all;
        if (c.content.empty()) {
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(c.bad));
        } else {
            entries[c.bad].second = c.content;
        }
        import_job(archive_of(entries).string(), &db);
        const auto shown = posts.take();
        ASSERT_EQ(shown.size(), c.posted.size()) << c.content;
        for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_TRUE(shown[i].starts_with(c.posted[i])) << shown[i];
        EXPECT_EQ(rows<AccountInfoEntity>(db), accounts_before);
        EXPECT_EQ(rows<TimerGroupInfoEntity>(db), groups_before);
        EXPECT_EQ(rows<TimerInfoEntity>(db), timers_before);
        EXPECT_EQ(count(db, kCopyTables), 0) << "a copy table stayed";
    }
    EXPECT_EQ(accounts_before.size(), 2u);
}

TEST_F(Archives, AnImportThatFailsInALaterTableLeavesTheEarlierTablesAsTheyWere) {
    seed(db, 2);
    const auto accounts_before = rows<AccountInfoEntity>(db);
    const auto vars_before = rows<GlobalVar>(db);
    std::vector<std::pair<std::string, std::string>> entries;
    for_each_archive_table([&](const auto& table) { return entries.emplace_back(table.entry, "[]"), true; });
    entries[0].second = R"([{"id": 77, "profile": "imported"}])";
    entries[6].second = R"([{"id": 78, "var_name": "imported"}])";
    entries[7].second = "[{\"id\": 1, \"id\": 2}]";  // config versions: a repeated key
    import_job(archive_of(entries).string(), &db);
    const auto shown = posts.take();  // the tables before it were merged, then it stopped
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown[6], "导入: 77%");
    EXPECT_TRUE(shown[8].starts_with("notice: 导入失败：config_versions.json 解析出错（duplicate field `id`")) << shown[8];
    EXPECT_EQ(rows<AccountInfoEntity>(db), accounts_before);
    EXPECT_EQ(rows<GlobalVar>(db), vars_before);
    EXPECT_EQ(count(db, kCopyTables), 0) << "a copy table stayed";
}

// Whatever stops an import before its first table, it says so and changes nothing.
TEST_F(Archives, AnImportThatCannotStartSaysWhyAndChangesNothing) {
    seed(db, 1);
    write_text(dir / "not.zip", "plain text");
    std::vector<std::pair<std::string, std::string>> entries;
    for_each_archive_table([&](const auto& table) { return entries.emplace_back(table.entry, "[]"), true; });
    const fs::path good = archive_of(entries);
    auto busy = db.begin();  // another writer holds the database past the import's wait
    ASSERT_TRUE(busy);
    struct Case {
        fs::path file;
        DbHandle* target;
        std::string notice;
    };
    const Case cases[] = {
        {dir / "not.zip", &db, "导入失败：not.zip 不是可读的 ZIP 文件（"},
        {dir / "missing.zip", &db, "导入失败：missing.zip 不是可读的 ZIP 文件（"},
        {good, nullptr, "导入失败：" + good.filename().string() + " 数据库连接无效！"},
        {good, &db, "导入失败：" + good.filename().string() + " 数据库无法写入（"},
    };
    for (const Case& c : cases) {
        import_job(c.file.string(), c.target);
        const auto shown = posts.take();
        ASSERT_EQ(shown.size(), 2u) << c.notice;
        EXPECT_EQ(shown[0], "导入失败 @172");
        EXPECT_TRUE(shown[1].starts_with("notice: " + c.notice)) << shown[1];
    }
    ASSERT_TRUE(busy->rollback());
    EXPECT_EQ(rows<AccountInfoEntity>(db).size(), 1u);
}

class Backup : public Archives {
protected:
    fs::path data = dir / "data";
    void SetUp() override {
        Archives::SetUp();
        fs::create_directories(data);
    }
};

TEST_F(Backup, ArchiveHoldsTheThreeFilesAsTheyAre) {
    const std::vector<std::string> contents{std::string("db\0bytes", 8), "shm", ""};
    const char* names[] = {"orvane.db", "orvane.db-shm", "orvane.db-wal"};
    for (int i = 0; i < 3; ++i) write_text(data / names[i], contents[static_cast<std::size_t>(i)]);
    const fs::path file = dir / "备份 文件.zip";
    backup_job(file.string(), data, nullptr);
    EXPECT_EQ(posts.take(), (std::vector<std::string>{"备份: 100%", "备份: 25%", "备份: 50%", "备份: 75%", "备份: 100%"}));
    auto archive = ZipReader::open(file);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->names(), (std::vector<std::string>{names[0], names[1], names[2]}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(archive->read(names[i], 1 << 20).value(), contents[static_cast<std::size_t>(i)]);
}

TEST_F(Backup, AMissingOrUnreadableFileOrAnUnwritableTargetWritesNothing) {
    write_text(data / "orvane.db", "db");
    backup_job((dir / "b.zip").string(), data, nullptr);
    EXPECT_EQ(posts.take(), (std::vector<std::string>{"备份: 100%", "备份: 25%", "备份失败：找不到文件 orvane.db-shm"}));
    EXPECT_FALSE(fs::exists(dir / "b.zip"));

    fs::create_directories(data / "orvane.db-shm");  // exists, and reading it fails
    write_text(data / "orvane.db-wal", "wal");
    backup_job((dir / "b.zip").string(), data, nullptr);
    EXPECT_EQ(posts.take(), (std::vector<std::string>{"备份: 100%", "备份: 25%", "备份失败：无法读取文件 orvane.db-shm"}));
    EXPECT_FALSE(fs::exists(dir / "b.zip"));

    backup_job((dir / "none" / "b.zip").string(), data, nullptr);
    EXPECT_EQ(posts.take(), (std::vector<std::string>{"备份: 100%", "备份失败：无法创建文件: No such file or directory"}));
    EXPECT_FALSE(fs::exists(dir / "none"));
}

// The errors `job` logs for the backup.
template <class Job>
std::vector<std::string> backup_errors(Job job) {
    const auto logger = log::get("orvane::migrate");
    const auto caught = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    logger->sinks().push_back(caught);
    job();
    logger->sinks().pop_back();
    std::vector<std::string> errors;
    for (const auto& record : caught->last_raw())
        if (record.level >= spdlog::level::err) errors.emplace_back(record.payload.data(), record.payload.size());
    return errors;
}

TEST_F(Backup, TheLogSaysWhetherReadingOrWritingFailed) {
    write_text(data / "orvane.db", "db");
    write_text(data / "orvane.db-wal", "wal");
    fs::create_directories(data / "orvane.db-shm");  // exists, and reading it fails
    EXPECT_EQ(backup_errors([&] { backup_job((dir / "b.zip").string(), data, nullptr); }),
              std::vector<std::string>{"在备份数据过程中，读取数据库文件时出错：\"无法读取文件 orvane.db-shm\""});
    (void)posts.take();

    fs::remove(data / "orvane.db-shm");
    write_text(data / "orvane.db-shm", "shm");
    // Every write to a file fails as on a full disk: a file-size limit of 0, its signal ignored.
    const auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const auto errors = backup_errors([&] { backup_job((dir / "b.zip").string(), data, nullptr); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_signal);
    EXPECT_EQ(errors, std::vector<std::string>{"在备份数据过程中，写入数据库文件时出错：\"File too large\""});
    EXPECT_EQ(posts.take(), (std::vector<std::string>{"备份: 100%", "备份失败：File too large"}));
    EXPECT_FALSE(fs::exists(dir / "b.zip"));
}

TEST_F(Backup, OfALiveDatabaseOpensElsewhereWithItsRows) {
    DbHandle live{data / "orvane.db"};
    ASSERT_TRUE(run_schema_scripts(live));
    seed(live, 4);
    backup_job((dir / "live.zip").string(), data, &live);
    auto archive = ZipReader::open(dir / "live.zip");
    ASSERT_TRUE(archive);
    const fs::path restored = dir / "restored";
    fs::create_directories(restored);
    for (const auto& name : archive->names()) write_text(restored / name, archive->read(name, 1 << 30).value().value());
    DbHandle copy{restored / "orvane.db"};
    EXPECT_EQ(rows<AccountInfoEntity>(copy), rows<AccountInfoEntity>(live));
    EXPECT_EQ(rows<AccountInfoEntity>(copy).size(), 4u);
}

TEST_F(Backup, WithoutTheDatabaseLockNothingIsCopied) {
    write_text(data / "orvane.db", "db");
    DbHandle unusable{dir / "no such folder" / "orvane.db"};
    backup_job((dir / "b.zip").string(), data, &unusable);
    const auto shown = posts.take();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "备份: 100%");
    EXPECT_TRUE(shown[1].starts_with("备份失败：数据库正忙，无法锁定：")) << shown[1];
    EXPECT_FALSE(fs::exists(dir / "b.zip"));
}

TEST_F(Backup, RestoreToolGetsTheArchiveAndDataFolderUnchanged) {
    const fs::path tool = dir / "orvane_restore";
    write_text(tool, "#!/bin/sh\nd=$(dirname \"$0\"); printf '%s\\n' \"$@\" > \"$d/args.tmp\"; mv \"$d/args.tmp\" \"$d/args\"\n");
    fs::permissions(tool, fs::perms::owner_all);
    launch_restore_tool(tool, "/某处/备份 文件.zip", "./data");
    EXPECT_EQ(posts.take(), std::vector<std::string>{"quit"});
    for (int i = 0; i < 1000 && !fs::exists(dir / "args"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_text(dir / "args"), "/某处/备份 文件.zip\n./data\n");

    launch_restore_tool(dir / "missing_tool", "a.zip", "./data");
    launch_restore_tool(fail("找不到程序路径"), "a.zip", "./data");
    EXPECT_EQ(posts.take(), (std::vector<std::string>{"启动恢复程序失败！ @172", "启动恢复程序失败！ @172"}));
}

TEST(StatusWindow, WithoutAMainWindowNothingIsShownThenOrLater) {
    show_migrate_status("导入: 100%", 247);
    hide_migrate_status();
    show_migrate_status("导入: 11%", std::nullopt);
    EXPECT_EQ(migrate_status_window().window, nullptr);
}

}  // namespace
}  // namespace orvane
