#pragma once
// The one database handle of a test process: init_database sets it once and it is never
// replaced, so every test that needs it shares this one, whatever order the tests run in.
#include "dov_azu_support/db_support/database.hpp"
#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace dov::db::testing {

struct ProcessDatabase {
    std::filesystem::path folder;  // the data folder given to init_database
    orvane::Status opened;         // what that first call returned
};

inline const ProcessDatabase& process_database() {
    static testkit::TempDir dir;
    static const ProcessDatabase database = [] {
        auto folder = dir / "data" / "nested";
        auto opened = init_database(folder.string());
        return ProcessDatabase{std::move(folder), std::move(opened)};
    }();
    return database;
}

// The handle itself; nullptr when the first init_database failed.
inline DbHandle* shared_db() {
    const auto& database = process_database();
    EXPECT_TRUE(database.opened) << database.opened.error().message;
    return db_pool();
}

}  // namespace dov::db::testing
