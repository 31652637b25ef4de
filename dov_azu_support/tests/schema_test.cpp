#include "support/db_fixture.hpp"
#include "support/process_database.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace dov::db {
namespace {

using testing::show;

// name:type:notnull:pk for every column, in table order.
const std::map<std::string, std::string> present_tables = {
    {"account_info",
     "id:int:1:1 cache_size:int:1:0 server_address:text:1:0 server_port:int:1:0 "
     "profile:text:1:0 ctime:text:1:0 utime:text:1:0 login_count:int:1:0 username:text:0:0 "
     "uname_prompt:text:0:0 pass_prompt:text:0:0 login_suc_prompt:text:0:0 "
     "description:text:0:0 config_version:int:0:0 max_config_versions:int:1:0 "
     "toggle_timers:int:1:0 toggle_triggers:int:1:0 default_font:text:0:0"},
    {"config_version", "id:int:1:1 a_id:int:1:0 ctime:text:1:0 ver_name:text:0:0"},
    {"trigger_expression",
     "id:int:1:1 a_id:int:1:0 trg_id:int:1:0 expr_order:int:1:0 expr_name:text:1:0 "
     "expr:text:1:0 enable:int:1:0 ctime:text:1:0 enhanced:int:1:0 require_captures:int:1:0 "
     "effects:int:1:0 color:int:0:0 bg_color:int:0:0 size:int:0:0 strong:int:0:0 "
     "blink:int:0:0 underline:int:0:0 test_sample:text:0:0"},
    {"trigger_info",
     "id:int:1:1 a_id:int:1:0 s_id:int:1:0 trg_name:text:1:0 trg_order:int:1:0 "
     "result_combine_type:int:1:0 enable:int:1:0 ctime:text:1:0 after_decoded:int:1:0 "
     "action:text:0:0 fail_action:text:0:0 integration_sample:text:0:0"},
    {"trigger_set",
     "id:int:1:1 a_id:int:1:0 set_name:text:1:0 set_order:int:1:0 exec_type:int:1:0 "
     "enable:int:1:0 ctime:text:1:0"},
    {"timer_info",
     "id:int:1:1 a_id:int:1:0 g_id:int:1:0 name:text:1:0 timer_type:text:1:0 duration:int:0:0 "
     "delay:int:0:0 interval:int:0:0 max_times:int:0:0 cron:text:0:0 enable:int:1:0 "
     "ctime:text:1:0 ord:int:1:0 action:text:0:0"},
    {"timer_group_info",
     "id:int:1:1 a_id:int:1:0 group_name:text:1:0 enable:int:1:0 ctime:text:1:0 ord:int:1:0"},
    {"account_font_config",
     "id:int:1:1 mp_font_name:text:0:0 mp_font_size:int:0:0 cmd_font_name:text:0:0 "
     "cmd_font_size:int:0:0 cmd_font_color:text:0:0 cmd_bg_color:text:0:0"},
    {"global_var",
     "id:int:1:1 var_type:text:1:0 var_name:text:1:0 var_value:text:1:0 ctime:text:1:0 "
     "utime:text:1:0"},
    {"cmd_alias",
     "id:int:1:1 a_id:int:1:0 alias_name:text:1:0 alias_value:text:1:0 utime:text:1:0"},
};

// Automatic indexes: "int primary key" is no row-id alias, so each id gets one, as does every
// unique constraint.
const std::vector<std::string> present_indexes = {
    "account_font_config:sqlite_autoindex_account_font_config_1",
    "account_info:sqlite_autoindex_account_info_1",
    "account_info:sqlite_autoindex_account_info_2",
    "cmd_alias:sqlite_autoindex_cmd_alias_1",
    "cmd_alias:sqlite_autoindex_cmd_alias_2",
    "config_version:sqlite_autoindex_config_version_1",
    "global_var:sqlite_autoindex_global_var_1",
    "global_var:sqlite_autoindex_global_var_2",
    "timer_group_info:sqlite_autoindex_timer_group_info_1",
    "timer_info:sqlite_autoindex_timer_info_1",
    "trigger_expression:sqlite_autoindex_trigger_expression_1",
    "trigger_info:sqlite_autoindex_trigger_info_1",
    "trigger_set:sqlite_autoindex_trigger_set_1",
};

std::map<std::string, std::string> tables_of(DbHandle& db) {
    std::map<std::string, std::string> tables;
    auto names = db.query({"select name from sqlite_master where type = 'table'", {}});
    EXPECT_TRUE(names);
    for (const auto& row : *names) {
        auto table = show(row[0].second);
        auto columns = db.query(
            {"select name, lower(type), \"notnull\", pk from pragma_table_info(?) order by cid", {table}});
        EXPECT_TRUE(columns);
        std::string described;
        for (const auto& column : *columns) {
            if (!described.empty()) described += ' ';
            described += show(column[0].second) + ":" + show(column[1].second) + ":" +
                         show(column[2].second) + ":" + show(column[3].second);
        }
        tables[table] = described;
    }
    return tables;
}

std::vector<std::string> indexes_of(DbHandle& db) {
    auto found = db.query(
        {"select tbl_name || ':' || name from sqlite_master where type = 'index' order by 1", {}});
    EXPECT_TRUE(found);
    std::vector<std::string> names;
    for (const auto& row : *found) names.push_back(show(row[0].second));
    return names;
}

std::vector<std::string> texts(std::initializer_list<std::size_t> numbers) {
    std::vector<std::string> out;
    for (auto n : numbers) out.emplace_back(SCHEMA_SCRIPTS[n - 1]);
    return out;
}

class SchemaTest : public testing::DbTest {
    void SetUp() override {}  // each test runs the scripts itself
};

TEST_F(SchemaTest, NewFileGetsThePresentSchema) {
    auto ignored = run_schema_scripts(db);
    ASSERT_TRUE(ignored) << ignored.error().message;
    EXPECT_EQ(*ignored, texts({1, 2}));
    EXPECT_EQ(tables_of(db), present_tables);
    EXPECT_EQ(indexes_of(db), present_indexes);
    EXPECT_TRUE(std::filesystem::exists(dir / "orvane.db-wal"));
}

TEST_F(SchemaTest, ConnectionsUseTheStorageSettings) {
    EXPECT_EQ(rows("pragma journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(rows("pragma foreign_keys"), std::vector<std::string>{"1"});
    EXPECT_EQ(rows("pragma synchronous"), std::vector<std::string>{"2"});  // FULL
    EXPECT_EQ(rows("pragma busy_timeout"), std::vector<std::string>{"5000"});
    EXPECT_EQ(rows("pragma page_size"), std::vector<std::string>{"4096"});
}

TEST_F(SchemaTest, OldFileLosesPasswordAndKeepsDescriptions) {
    exec("create table account_info (id int primary key not null, cache_size int not null, "
         "server_address text not null, server_port int not null, profile text not null unique, "
         "ctime text not null, utime text not null, login_count int not null, username text, "
         "password text, uname_prompt text, pass_prompt text, login_suc_prompt text, desc text, "
         "config_version int, max_config_versions int not null, toggle_timers int not null, "
         "toggle_triggers int not null, default_font text)");
    exec("insert into account_info values (1, 500, 'mud.example', 5555, 'p', '2024-01-01', "
         "'2024-01-01', 3, 'guest', 'secret', null, null, null, 'old words', null, 10, 0, 0, null)");

    auto ignored = run_schema_scripts(db);
    ASSERT_TRUE(ignored) << ignored.error().message;
    EXPECT_TRUE(ignored->empty());
    EXPECT_EQ(tables_of(db), present_tables);
    EXPECT_EQ(rows("select id, username, description from account_info"),
              std::vector<std::string>{"1|guest|old words"});
}

TEST_F(SchemaTest, RestartChangesNothing) {
    ASSERT_TRUE(run_schema_scripts(db));
    exec("insert into global_var values (1, 'String', 'a', 'b', '2024-01-01', '2024-01-01')");
    exec("insert into trigger_set values (2, 1, 's', 0, 0, 1, '2024-01-01')");
    auto schema = rows("select type, name, sql from sqlite_master order by name");

    DbHandle restarted(dir / "orvane.db");
    auto ignored = run_schema_scripts(restarted);
    ASSERT_TRUE(ignored) << ignored.error().message;
    EXPECT_EQ(*ignored, texts({1, 2, 7}));
    EXPECT_EQ(rows("select type, name, sql from sqlite_master order by name"), schema);
    EXPECT_EQ(count("global_var"), 1);
    EXPECT_EQ(count("trigger_set"), 1);
}

std::string file_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(SchemaTest, AForeignFileIsRefusedAndLeftAsItWas) {
    const struct {
        const char* name;
        std::vector<const char*> statements;
    } cases[] = {
        {"tables of another program",
         {"create table account_info (id int, password text, desc text)", "create table photos (id int)"}},
        {"another program's mark", {"pragma application_id = 305419896", "create table global_var (id int)"}},
        {"our table names with other columns",
         {"create table account_info (id int primary key, profile text, password text, desc text)",
          "create table trigger_info (id int, pre_match int, owner text)"}},
        {"our columns and one more",
         {"create table cmd_alias (id int primary key not null, a_id int not null, alias_name text not null, "
          "alias_value text not null, utime text not null, shared int)"}},
        {"our table lacking a column",
         {"create table config_version (id int primary key not null, a_id int not null, ctime text not null)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir folder;
        const auto file = folder / "orvane.db";
        {
            SQLite::Database foreign(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            for (const char* statement : c.statements) foreign.exec(statement);
        }
        const std::string before = file_bytes(file);
        DbHandle handle(file);
        auto ran = run_schema_scripts(handle);
        ASSERT_FALSE(ran);
        EXPECT_TRUE(ran.error().message.starts_with("数据库文件不属于本程序")) << ran.error().message;
        EXPECT_EQ(file_bytes(file), before);
        EXPECT_FALSE(std::filesystem::exists(folder / "orvane.db-wal"));
    }
}

TEST_F(SchemaTest, NewAndOlderFilesOfOursGetTheMark) {
    exec("create table global_var (id int primary key not null, var_type text not null, var_name text not null unique, "
         "var_value text not null, ctime text not null, utime text not null)");
    ASSERT_TRUE(run_schema_scripts(db));
    EXPECT_EQ(rows("pragma application_id"), std::vector{std::to_string(APPLICATION_ID)});
    // Marked, a file may hold tables of later versions.
    exec("create table later_table (id int)");
    DbHandle restarted(dir / "orvane.db");
    EXPECT_TRUE(run_schema_scripts(restarted));
}

// The mark is written once: a marked file starts while another program holds the write lock.
TEST_F(SchemaTest, AMarkedFileStartsBesideAWriter) {
    ASSERT_TRUE(run_schema_scripts(db));
    SQLite::Database writer((dir / "orvane.db").string(), SQLite::OPEN_READWRITE);
    writer.exec("begin immediate");
    writer.exec("insert into global_var values (1, 'String', 'a', 'b', '2024-01-01', '2024-01-01')");
    DbHandle restarted(dir / "orvane.db");
    auto ran = run_schema_scripts(restarted);
    EXPECT_TRUE(ran) << ran.error().message;
    writer.exec("rollback");
}

TEST_F(SchemaTest, UnopenableFileStopsAtTheFirstTable) {
    std::ofstream(dir / "plain") << "x";
    DbHandle broken(dir / "plain" / "orvane.db");
    auto ran = run_schema_scripts(broken);
    ASSERT_FALSE(ran);
    EXPECT_TRUE(ran.error().message.starts_with("创建表失败：")) << ran.error().message;
    EXPECT_GT(ran.error().message.size(), std::string("创建表失败：").size());
}

// Until it goes, every write to a regular file fails at once as on a full disk (a file-size
// limit of 0 for the process, its signal ignored); reads go on.
class FullDisk {
public:
    FullDisk() : previous_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit none = saved_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_signal_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
    void (*previous_signal_)(int);
};

// A database of ours holding one global variable, its WAL folded in and gone as the last
// connection closes.
void make_our_database(const std::filesystem::path& file) {
    DbHandle db(file);
    ASSERT_TRUE(run_schema_scripts(db));
    ASSERT_TRUE(db.execute({"insert into global_var values (1, 'String', 'a', 'kept', '2024-01-01', '2024-01-01')", {}}));
}

std::vector<std::string> kept_values(DbHandle& db) {
    auto found = db.query({"select var_value from global_var", {}});
    EXPECT_TRUE(found) << found.error().message;
    std::vector<std::string> values;
    if (found) {
        for (const auto& row : *found) values.push_back(show(row[0].second));
    }
    return values;
}

// Data folders as a player copies them: what lies beside "orvane.db" decides whether a full disk
// may still read it. The holder, when there is one, keeps the file open meanwhile.
struct CopiedFolder {
    const char* name;
    std::function<std::unique_ptr<SQLite::Database>(const std::filesystem::path& from, const std::filesystem::path& to)>
        copy;
    const char* refused_with;  // nullptr: opens read-only
};

std::unique_ptr<SQLite::Database> copy_file_alone(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy_file(from / "orvane.db", to / "orvane.db");
    return nullptr;
}

std::unique_ptr<SQLite::Database> copy_with_commits_in_wal(const std::filesystem::path& from,
                                                            const std::filesystem::path& to) {
    SQLite::Database writer((from / "orvane.db").string(), SQLite::OPEN_READWRITE);
    writer.exec("insert into global_var values (2, 'String', 'b', 'only in the WAL', '2024-01-01', '2024-01-01')");
    std::filesystem::copy_file(from / "orvane.db", to / "orvane.db");
    std::filesystem::copy_file(from / "orvane.db-wal", to / "orvane.db-wal");
    return nullptr;
}

std::unique_ptr<SQLite::Database> copy_damaged(const std::filesystem::path& from, const std::filesystem::path& to) {
    copy_file_alone(from, to);
    std::fstream file(to / "orvane.db", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(3 * 4096);
    file << std::string(4096, '\xA5');
    return nullptr;
}

std::unique_ptr<SQLite::Database> copy_held_by_another(const std::filesystem::path& from,
                                                        const std::filesystem::path& to) {
    copy_file_alone(from, to);
    auto holder = std::make_unique<SQLite::Database>((to / "orvane.db").string(), SQLite::OPEN_READWRITE);
    holder->exec("pragma locking_mode = EXCLUSIVE");
    holder->exec("select count(*) from global_var");
    return holder;
}

// Reads go on; a write, alone or in a transaction, is an error and changes nothing.
void expect_reads_and_refuses_writes(DbHandle& db) {
    EXPECT_TRUE(db.read_only());
    EXPECT_EQ(kept_values(db), std::vector<std::string>{"kept"});
    const Sql insert{"insert into global_var values (3, 'String', 'c', 'new', '2024-01-01', '2024-01-01')", {}};
    EXPECT_FALSE(db.execute(insert));
    auto transaction = db.begin();
    if (transaction) {
        EXPECT_FALSE(transaction->execute(insert));
    }
    EXPECT_EQ(kept_values(db), std::vector<std::string>{"kept"});
}

TEST(OpenDatabase, AFullDiskReadsACopiedFileAloneAndRefusesWhatItCannotReadWhole) {
    const CopiedFolder folders[] = {
        {"the file alone", copy_file_alone, nullptr},
        {"commits still in its WAL", copy_with_commits_in_wal, "数据库文件无法读取："},
        {"a damaged page", copy_damaged, "数据库文件已损坏："},
        {"held open by another program", copy_held_by_another, "数据库文件无法读取："},
    };
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.name);
        testkit::TempDir from, to;
        make_our_database(from / "orvane.db");
        const auto holder = folder.copy(from.path(), to.path());
        const auto file = to / "orvane.db";
        const std::string before = file_bytes(file);
        {
            FullDisk full;
            auto opened = open_database(file);
            if (folder.refused_with) {
                ASSERT_FALSE(opened);
                EXPECT_TRUE(opened.error().message.starts_with(folder.refused_with)) << opened.error().message;
            } else {
                ASSERT_TRUE(opened) << opened.error().message;
                expect_reads_and_refuses_writes(**opened);
            }
        }
        EXPECT_EQ(file_bytes(file), before);
    }
}

// Once there is room again, a file read on a full disk opens as usual, its data all there.
TEST(OpenDatabase, AFileReadOnAFullDiskOpensAsUsualOnceThereIsRoom) {
    testkit::TempDir from, to;
    make_our_database(from / "orvane.db");
    copy_file_alone(from.path(), to.path());
    {
        FullDisk full;
        auto opened = open_database(to / "orvane.db");
        ASSERT_TRUE(opened) << opened.error().message;
        EXPECT_TRUE((*opened)->read_only());
    }
    auto reopened = open_database(to / "orvane.db");
    ASSERT_TRUE(reopened) << reopened.error().message;
    EXPECT_FALSE((*reopened)->read_only());
    EXPECT_EQ(kept_values(**reopened), std::vector<std::string>{"kept"});
    EXPECT_TRUE((*reopened)->execute({"update global_var set var_value = 'changed'", {}}));
}

// The slot is process-wide and set once: the tests of this process share the one handle.
TEST(InitDatabase, SetsTheHandleOnce) {
    const auto& database = testing::process_database();
    ASSERT_TRUE(database.opened) << database.opened.error().message;
    auto* first = db_pool();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->file(), database.folder / "orvane.db");
    EXPECT_TRUE(std::filesystem::exists(first->file()));

    testkit::TempDir dir;
    auto again = init_database((dir / "other").string());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "数据库连接已经初始化过");
    EXPECT_EQ(db_pool(), first);
}

}  // namespace
}  // namespace dov::db
