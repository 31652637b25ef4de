#include "db_fixture.hpp"

namespace dov::db::testing {

std::string show(const Value& value) {
    struct Show {
        std::string operator()(const Null&) const { return "NULL"; }
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(double v) const { return std::to_string(v); }
        std::string operator()(const std::string& v) const { return v; }
        std::string operator()(const Blob& v) const { return "blob:" + v.bytes; }
    };
    return std::visit(Show{}, value);
}

std::vector<std::string> DbTest::rows(const std::string& sql, std::vector<Value> params) {
    auto result = db.query({sql, std::move(params)});
    EXPECT_TRUE(result) << result.error().message;
    std::vector<std::string> out;
    if (!result) return out;
    for (const auto& row : *result) {
        std::string line;
        for (const auto& [name, value] : row) line += (line.empty() ? "" : "|") + show(value);
        out.push_back(line);
    }
    return out;
}

std::int64_t DbTest::count(const std::string& table) {
    auto result = rows("select count(*) from " + table);
    return result.empty() ? -1 : std::stoll(result.front());
}

void DbTest::exec(const std::string& sql) {
    auto done = db.execute_script(sql);
    ASSERT_TRUE(done) << done.error().message;
}

}  // namespace dov::db::testing
