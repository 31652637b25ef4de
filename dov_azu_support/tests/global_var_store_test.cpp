#include "dov_azu_support/db_support/global_vars.hpp"
#include "support/db_fixture.hpp"

namespace dov::db {
namespace {

using GlobalVarStore = testing::DbTest;

std::optional<GlobalVar> stored(DbHandle& db, std::int64_t id) {
    auto found = Table<GlobalVar>::select_by_column(db, "id", id);
    EXPECT_TRUE(found) << found.error().message;
    if (!found || found->empty()) return std::nullopt;
    return found->front();
}

TEST_F(GlobalVarStore, NewVariableIsInsertedWithEqualTimes) {
    auto var = new_global_var(VarType::Integer, "hp", "100");
    ASSERT_TRUE(save_global_vars(var, &db));
    ASSERT_TRUE(var.ctime.has_value());
    EXPECT_EQ(var.utime, var.ctime);
    EXPECT_EQ(stored(db, *var.id), var);
}

TEST_F(GlobalVarStore, StoredVariableIsRewrittenInPlace) {
    auto var = new_global_var(VarType::String, "name");
    ASSERT_TRUE(save_global_vars(var, &db));
    auto created = var.ctime;

    var.var_value = "changed";
    var.var_type = VarType::Table;
    ASSERT_TRUE(save_global_vars(var, &db));
    EXPECT_EQ(count("global_var"), 1);
    EXPECT_EQ(stored(db, *var.id), var);
    EXPECT_EQ(var.ctime, created);
}

TEST_F(GlobalVarStore, PresentTimesAreKept) {
    auto var = new_global_var(VarType::String, "t");
    var.utime = orvane::parse_date_time("2020-01-01T00:00:00Z").value();
    ASSERT_TRUE(save_global_vars(var, &db));
    EXPECT_EQ(stored(db, *var.id)->utime, var.utime);
    EXPECT_NE(var.ctime, var.utime);
}

TEST_F(GlobalVarStore, SavingThatStoresNothingFails) {
    auto first = new_global_var(VarType::String, "same");
    ASSERT_TRUE(save_global_vars(first, &db));

    auto same_name = new_global_var(VarType::String, "same", "other");
    auto saved = save_global_vars(same_name, &db);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "保存全局变量时出错！UNIQUE constraint failed: global_var.var_name");

    auto untyped = new_global_var(VarType::String, "untyped");
    untyped.var_type.reset();
    saved = save_global_vars(untyped, &db);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "保存全局变量时出错！NOT NULL constraint failed: global_var.var_type");
    EXPECT_EQ(count("global_var"), 1);

    // With a stored id the update keeps the stored type.
    untyped.id = first.id;
    untyped.var_name = "same";
    ASSERT_TRUE(save_global_vars(untyped, &db));
    EXPECT_EQ(stored(db, *first.id)->var_type, VarType::String);
}

TEST_F(GlobalVarStore, RemoveByIdOrZero) {
    auto var = new_global_var(VarType::String, "gone");
    auto zero = new_global_var(VarType::String, "zero");
    zero.id = 0;
    ASSERT_TRUE(save_global_vars(var, &db));
    ASSERT_TRUE(save_global_vars(zero, &db));
    ASSERT_TRUE(remove_global_var(var, &db));
    EXPECT_FALSE(stored(db, *var.id));
    ASSERT_TRUE(remove_global_var(GlobalVar{}, &db));
    ASSERT_TRUE(remove_global_var(GlobalVar{}, &db));
    EXPECT_EQ(count("global_var"), 0);
}

TEST_F(GlobalVarStore, NoDatabase) {
    auto var = new_global_var(VarType::String, "x");
    auto saved = save_global_vars(var, nullptr);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.starts_with("更新全局变量时出错！GlobalVar { id: ")) << saved.error().message;
    EXPECT_FALSE(var.ctime.has_value());
    EXPECT_TRUE(remove_global_var(var, nullptr).error().message.starts_with("删除全局变量时出错！GlobalVar {"));
}

}  // namespace
}  // namespace dov::db
