// Archives of real size: what a real configuration exports, the import takes back whole. They
// take many minutes under the sanitizers, so this file is built in the optimised build only.
#include "archives/archive_tables.hpp"
#include "archives/migrate.hpp"

#include "dov_azu_support/ui_message.hpp"
#include "support/real_config.hpp"
#include "testkit/testkit.hpp"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace orvane {
namespace {

using namespace dov::db;
namespace fs = std::filesystem;

// The last text each archive job posted.
class LastPost {
public:
    LastPost() { dov::install_ui_channel(&channel_); }
    ~LastPost() { dov::install_ui_channel(nullptr); }

    std::string take() {
        std::string last;
        while (auto message = channel_.try_take()) {
            if (auto* p = std::get_if<dov::ui::MigrateProgress>(&*message)) last = p->text;
            if (auto* s = std::get_if<dov::ui::MigrateStatus>(&*message)) last = s->text;
            if (auto* n = std::get_if<dov::ui::ShowServiceNotice>(&*message)) last = n->text;
        }
        return last;
    }

private:
    dov::UiChannel channel_;
};

// Rows of the table in one database that the other lacks, column by column.
std::int64_t rows_only_in(SQLite::Database& sql, const std::string& table, const std::string& from,
                          const std::string& other) {
    return sql.execAndGet("select count(*) from (select * from " + from + "." + table + " except select * from " + other +
                          "." + table + ")")
        .getInt64();
}

// Every row, every column: 100,000 and 500,000 triggers with their expressions, each kind of
// record besides.
TEST(ArchiveSizes, ARealSizedConfigurationGoesOutAndComesBackWhole) {
    LastPost posts;
    struct Size {
        int triggers, versions;
    };
    for (const Size size : {Size{1000, 100}, Size{10000, 50}}) {
        SCOPED_TRACE(std::to_string(size.triggers) + " triggers x " + std::to_string(size.versions) + " versions");
        testkit::TempDir folder;
        DbHandle source{folder / "source.db"};
        DbHandle target{folder / "target.db"};
        ASSERT_TRUE(run_schema_scripts(source));
        ASSERT_TRUE(run_schema_scripts(target));
        test_data::seed_versions(source.file(), size.triggers, size.versions);
        const fs::path file = folder / "export.zip";
        export_job(file.string(), &source);
        EXPECT_EQ(posts.take(), "导出: 100%");
        import_job(file.string(), &target);
        EXPECT_EQ(posts.take(), "导入数据已完成，\n请重启应用！");

        SQLite::Database sql(source.file().string(), SQLite::OPEN_READONLY);
        sql.exec("attach database '" + target.file().string() + "' as imported");
        EXPECT_EQ(sql.execAndGet("select count(*) from trigger_info").getInt64(),
                  std::int64_t{size.triggers} * size.versions);
        for_each_archive_table([&](const auto& table) {
            const std::string name(Record<typename std::decay_t<decltype(table)>::Entity>::table);
            EXPECT_EQ(sql.execAndGet("select count(*) from " + name).getInt64(),
                      sql.execAndGet("select count(*) from imported." + name).getInt64()) << name;
            EXPECT_EQ(rows_only_in(sql, name, "main", "imported"), 0) << name;
            EXPECT_EQ(rows_only_in(sql, name, "imported", "main"), 0) << name;
            return true;
        });
    }
}

}  // namespace
}  // namespace orvane
