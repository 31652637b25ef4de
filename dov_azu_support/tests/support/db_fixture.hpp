#pragma once
#include "dov_azu_support/db_support/database.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dov::db::testing {

// A database file of its own, brought to the present schema.
class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto ready = run_schema_scripts(db);
        ASSERT_TRUE(ready) << ready.error().message;
    }

    // The rows of a query as "a|b|c" texts, NULL shown as "NULL".
    std::vector<std::string> rows(const std::string& sql, std::vector<Value> params = {});
    std::int64_t count(const std::string& table);
    void exec(const std::string& sql);

    testkit::TempDir dir;
    DbHandle db{dir / "orvane.db"};
};

std::string show(const Value& value);

}  // namespace dov::db::testing
