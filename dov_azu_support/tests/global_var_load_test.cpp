#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "support/db_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace dov {
namespace {

std::vector<CompletionWord> words() {
    auto& list = completion_words();
    std::shared_lock lock(list.mutex);
    return list.words;
}

bool sorted(std::vector<CompletionWord>::const_iterator first,
            std::vector<CompletionWord>::const_iterator last) {
    return std::is_sorted(first, last, [](const auto& a, const auto& b) { return a.word < b.word; });
}

// The table and the word list are process-wide: each test starts them empty and puts back
// what the tests before it left.
class GlobalVarLoad : public db::testing::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        auto& table = global_var_table();
        std::unique_lock table_lock(table.mutex);
        auto& list = completion_words();
        std::unique_lock list_lock(list.mutex);
        saved_vars = std::exchange(table.vars, {});
        saved_words = std::exchange(list.words, {});
    }

    void TearDown() override {
        auto& table = global_var_table();
        std::unique_lock table_lock(table.mutex);
        auto& list = completion_words();
        std::unique_lock list_lock(list.mutex);
        table.vars = std::move(saved_vars);
        list.words = std::move(saved_words);
    }

    std::map<std::string, db::GlobalVar> saved_vars;
    std::vector<CompletionWord> saved_words;
};

TEST_F(GlobalVarLoad, FillsTheTableAndTheWordListInFourBatches) {
    auto b = db::new_global_var(db::VarType::Integer, "b_hp", "500");
    auto a = db::new_global_var(db::VarType::Table, "a_bag", "{}");
    ASSERT_TRUE(db::save_global_vars(b, &db));
    ASSERT_TRUE(db::save_global_vars(a, &db));
    load_global_vars(&db);
    {
        auto& table = global_var_table();
        std::shared_lock lock(table.mutex);
        ASSERT_EQ(table.vars.size(), 2u);
        EXPECT_EQ(table.vars.at("b_hp").var_value, "500");
    }
    const auto list = words();
    ASSERT_GT(list.size(), 32u);
    EXPECT_EQ(list[0], (CompletionWord{"and", WordOwner::Inner, db::VarType::Keyword}));
    EXPECT_EQ(list[21].word, "while");
    EXPECT_EQ(list[22], (CompletionWord{"a_bag", WordOwner::User, db::VarType::Table}));
    EXPECT_EQ(list[23], (CompletionWord{"b_hp", WordOwner::User, db::VarType::Integer}));
    std::vector<std::string> api;
    for (std::size_t i = 24; i < 32; ++i) {
        EXPECT_EQ(list[i].owner, WordOwner::App);
        api.push_back(list[i].word);
    }
    EXPECT_EQ(api, (std::vector<std::string>{"cmd", "debug", "echo", "get", "set", "sleep", "tm", "trg"}));
    EXPECT_TRUE(sorted(list.begin() + 32, list.end()));
    const auto has = [&](const std::string& word, db::VarType type) {
        return std::any_of(list.begin() + 32, list.end(), [&](const CompletionWord& w) {
            return w.word == word && w.var_type == type && w.owner == WordOwner::Inner;
        });
    };
    EXPECT_TRUE(has("print", db::VarType::Function));
    EXPECT_TRUE(has("string", db::VarType::String));
    EXPECT_TRUE(has("string[\"format\"]", db::VarType::Function));
    EXPECT_TRUE(has("math[\"pi\"]", db::VarType::Number));
    EXPECT_FALSE(has("_G", db::VarType::String));
    EXPECT_FALSE(has("debug", db::VarType::String));  // the machines have no debug library
}

TEST_F(GlobalVarLoad, AFailedReadLeavesTheTableButStillListsTheOtherWords) {
    exec("drop table global_var");
    load_global_vars(&db);
    {
        auto& table = global_var_table();
        std::shared_lock lock(table.mutex);
        EXPECT_TRUE(table.vars.empty());
    }
    const auto list = words();
    ASSERT_GT(list.size(), 30u);
    EXPECT_EQ(list[22].word, "cmd");
    EXPECT_EQ(list[22].owner, WordOwner::App);
}

}  // namespace
}  // namespace dov
