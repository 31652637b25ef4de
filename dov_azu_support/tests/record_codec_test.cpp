#include "dov_azu_support/db_support/account.hpp"
#include "dov_azu_support/db_support/alias.hpp"
#include "dov_azu_support/db_support/config_version.hpp"
#include "dov_azu_support/db_support/global_vars.hpp"
#include "dov_azu_support/db_support/timers.hpp"

#include <gtest/gtest.h>

namespace dov::db {
namespace {

using namespace std::chrono;

orvane::DateTime at(int y, unsigned m, unsigned d, nanoseconds time, seconds offset) {
    return {local_days{year{y} / m / d}, time, offset};
}

nlohmann::json json_of(std::string_view text) {
    auto parsed = parse_json_strict(text);
    EXPECT_TRUE(parsed) << parsed.error().message;
    return parsed ? *parsed : nlohmann::json();
}

AccountInfoEntity full_account() {
    return {7, "p", "guest", "name:", "pass:", "welcome", 65535, "127.0.0.1", 5555,
            at(2024, 5, 1, hours(8) + nanoseconds(1), hours(8)), at(2024, 5, 2, hours(9), seconds(0)),
            3, "words", 42, 10, 2, 1, " 楷体|KaiTi"};
}

TEST(RecordCodec, AbsentFieldsAreNullInOrder) {
    auto values = account_to_value(AccountInfoEntity{});
    ASSERT_EQ(values.size(), 18u);
    EXPECT_EQ(values.front().first, "id");
    EXPECT_EQ(values[6].first, "cache_size");
    EXPECT_EQ(values.back().first, "default_font");
    for (const auto& [name, value] : values) EXPECT_EQ(value, Value{Null{}}) << name;

    EXPECT_EQ(to_json(CmdAliasEntity{}).dump(),
              R"({"id":null,"a_id":null,"alias_name":null,"alias_value":null,"utime":null})");
    EXPECT_EQ(global_var_to_json(GlobalVar{}).dump(),
              R"({"id":null,"var_type":null,"var_name":null,"var_value":null,"ctime":null,"utime":null})");
    EXPECT_EQ(account_to_json(AccountInfoEntity{}).size(), 18u);
}

TEST(RecordCodec, JsonWritesTypedValuesAndReadsThemBack) {
    auto account = full_account();
    auto written = account_to_json(account);
    EXPECT_EQ(written["ctime"], "2024-05-01T08:00:00.000000001+08:00");
    EXPECT_EQ(written["utime"], "2024-05-02T09:00:00Z");
    EXPECT_EQ(written["server_port"], 5555);
    EXPECT_EQ(written.begin().key(), "id");

    auto read = account_from_json(json_of(written.dump()));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, account);

    auto var = GlobalVar{9, VarType::Table, "t", "{1}", account.ctime, account.utime};
    auto var_read = global_var_from_json(json_of(global_var_to_json(var).dump()));
    ASSERT_TRUE(var_read) << var_read.error().message;
    EXPECT_EQ(*var_read, var);
    EXPECT_EQ(global_var_to_json(var)["var_type"], "Table");
}

TEST(RecordCodec, RowsRoundTripThroughTheArgumentValue) {
    auto account = full_account();
    Row row;
    for (auto& [name, value] : account_to_value(account)) row.emplace_back(name, value);
    auto read = account_from_row(row);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, account);
}

TEST(RecordCodec, EveryUnsignedSixtyFourBitValueComesBackFromRowsAndJson) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1} << 62, (std::uint64_t{1} << 63) - 1,
                                      std::uint64_t{1} << 63, most}) {
        TimerInfoEntity timer;
        timer.interval = value;
        timer.delay = value;
        Row row;
        for (auto& [name, field] : to_value(timer)) row.emplace_back(name, field);
        auto from_row_read = from_row<TimerInfoEntity>(row);
        ASSERT_TRUE(from_row_read) << value << ": " << from_row_read.error().message;
        EXPECT_EQ(from_row_read->interval, value);
        auto from_json_read = from_json<TimerInfoEntity>(json_of(to_json(timer).dump()));
        ASSERT_TRUE(from_json_read) << value << ": " << from_json_read.error().message;
        EXPECT_EQ(from_json_read->delay, value);
    }
}

struct JsonCase {
    const char* json;
    const char* error;  // nullptr: reads
};

class AccountJson : public ::testing::TestWithParam<JsonCase> {};

TEST_P(AccountJson, ReadsOrRefuses) {
    auto read = account_from_json(json_of(GetParam().json));
    if (!GetParam().error) {
        EXPECT_TRUE(read) << read.error().message;
    } else {
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().message.find(GetParam().error), std::string::npos)
            << read.error().message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountJson,
    ::testing::Values(
        JsonCase{R"({})", nullptr}, JsonCase{R"({"id":7})", nullptr},
        JsonCase{R"({"password":"x","desc":"old","profile":"p"})", nullptr},
        JsonCase{R"({"cache_size":65535,"toggle_timers":255,"username":null})", nullptr},
        JsonCase{R"({"id":-9223372036854775808,"config_version":9223372036854775807})", nullptr},
        JsonCase{R"({"ctime":"2024-05-01 08:00:00"})", nullptr},
        JsonCase{R"({"cache_size":65536})", "cache_size"},
        JsonCase{R"({"cache_size":-1})", "u16"},
        JsonCase{R"({"toggle_timers":256})", "toggle_timers"},
        JsonCase{R"({"login_count":1.5})", "login_count"},
        JsonCase{R"({"login_count":2147483648})", "i32"},
        JsonCase{R"({"id":9223372036854775808})", "i64"},
        JsonCase{R"({"max_config_versions":1e3})", "max_config_versions"},
        JsonCase{R"({"profile":5})", "profile"},
        JsonCase{R"({"ctime":"yesterday"})", "ctime"},
        JsonCase{R"({"server_port":"5555"})", "server_port"},
        JsonCase{R"("account")", "struct AccountInfoEntity"},
        JsonCase{R"([1,"p"])", "struct AccountInfoEntity with 18 elements"}));

TEST(RecordCodec, PositionalFormFillsFieldsInOrder) {
    auto read = from_json<ConfigVersionEntity>(json_of(R"([1, 2, null, "2024-05-01T04:34:56Z"])"));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, (ConfigVersionEntity{1, 2, std::nullopt, at(2024, 5, 1, hours(4) + minutes(34) + seconds(56), seconds(0))}));
    auto short_form = from_json<GlobalVar>(json_of(R"([1, "String", "a", "b", null])"));
    ASSERT_FALSE(short_form);
    EXPECT_NE(short_form.error().message.find("struct GlobalVar with 6 elements"), std::string::npos);
}

TEST(RecordCodec, StrictReaderRefusesRepeatedKeysAtAnyDepth) {
    EXPECT_FALSE(parse_json_strict(R"({"id":1,"id":2})"));
    EXPECT_FALSE(parse_json_strict(R"([{"a":{"b":1,"b":1}}])"));
    EXPECT_TRUE(parse_json_strict(R"([{"id":1},{"id":2,"a":{"id":3}}])"));
    EXPECT_FALSE(parse_json_strict(R"({"id":)"));
}

TEST(RecordCodec, VarTypeReadsOnlyItsStoredNames) {
    struct Case {
        const char* json;
        std::optional<VarType> type;
    };
    for (auto [json, type] : std::vector<Case>{{R"({"var_type":"Keyword"})", VarType::Keyword},
                                               {R"({"var_type":{"Nil":null}})", VarType::Nil},
                                               {R"({"var_type":"keyword"})", std::nullopt},
                                               {R"({"var_type":"STRING"})", std::nullopt},
                                               {R"({"var_type":"Str"})", std::nullopt},
                                               {R"({"var_type":3})", std::nullopt},
                                               {R"({"var_type":{"Nil":1}})", std::nullopt}}) {
        auto read = global_var_from_json(json_of(json));
        EXPECT_EQ(read.ok(), type.has_value()) << json;
        if (read && type) {
            EXPECT_EQ(read->var_type, type) << json;
        }
    }
    auto wrong = var_type_from_name("string");
    ASSERT_FALSE(wrong);
    EXPECT_NE(wrong.error().message.find("`Keyword`"), std::string::npos);
    EXPECT_NE(global_var_from_json(json_of(R"({"var_type":3})")).error().message.find("variant identifier"),
              std::string::npos);
}

TEST(RecordCodec, RowDecodingByColumnName) {
    auto read = decode_global_var({{"extra", std::int64_t{1}},
                                   {"var_name", Blob{"名字"}},
                                   {"id", std::int64_t{4}},
                                   {"var_value", Null{}}});
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, (GlobalVar{4, std::nullopt, "名字", std::nullopt, std::nullopt, std::nullopt}));

    struct Case {
        Row row;
        const char* error;
    };
    for (const auto& [row, error] : std::vector<Case>{
             {{{"id", std::int64_t{1}}, {"id", std::int64_t{2}}}, "duplicate field `id`"},
             {{{"cache_size", std::int64_t{70000}}}, "cache_size"},
             {{{"server_port", std::string("5555")}}, "server_port"},
             {{{"profile", Blob{"\xff"}}}, "profile"},
             {{{"login_count", 1.5}}, "login_count"},
             {{{"utime", std::string("not a time")}}, "utime"}}) {
        auto decoded = account_from_row(row);
        ASSERT_FALSE(decoded) << error;
        EXPECT_NE(decoded.error().message.find(error), std::string::npos) << decoded.error().message;
    }
}

TEST(GlobalVarText, LabelsAndTheirParser) {
    EXPECT_EQ(user_var_label(VarType::Integer) + "foo", "(User_int) foo");
    EXPECT_EQ(app_var_label(VarType::Function), "(app_func) ");
    EXPECT_EQ(inner_var_label(VarType::Keyword), "(inner_keyword) ");
    EXPECT_EQ(new_var_marker(), "(new) ");
    EXPECT_EQ(parse_var_type_short("keyword"), std::nullopt);
    EXPECT_EQ(parse_var_type_short("bool"), VarType::Boolean);

    using K = VarLabelKind;
    struct Case {
        const char* label;
        VarLabel parsed;
    };
    for (const auto& [label, parsed] : std::vector<Case>{
             {"(User_int) foo", {K::User, VarType::Integer, "foo"}},
             {"(new) foo", {K::New, std::nullopt, "foo"}},
             {"(inner_keyword) while", {K::Inner, std::nullopt, "while"}},
             {"(app_func) echo x", {K::App, VarType::Function, "echo"}},
             {"(User_int)", {K::User, VarType::Integer, std::nullopt}},
             {"(user_int) foo", {K::Other, VarType::Integer, "foo"}},
             {"", {K::Other, std::nullopt, std::nullopt}},
             {"foo", {K::Other, std::nullopt, std::nullopt}}}) {
        EXPECT_EQ(parse_var_label(label), parsed) << label;
    }
}

TEST(GlobalVarText, NewVariableAndDebugText) {
    auto var = new_global_var(VarType::String, "foo");
    EXPECT_TRUE(var.id.has_value());
    EXPECT_EQ(var.var_value, "");
    EXPECT_FALSE(var.ctime || var.utime);
    var.var_value = "hunter2";
    auto text = debug_text(var);
    EXPECT_TRUE(text.starts_with("GlobalVar { id: " + std::to_string(*var.id))) << text;
    EXPECT_NE(text.find("var_name: \"foo\""), std::string::npos) << text;
    EXPECT_NE(text.find("var_value: 7 bytes"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_NE(text.find("ctime: <absent>"), std::string::npos) << text;
}

TEST(AliasTime, FixedWidthTextReadsBack) {
    struct Case {
        orvane::DateTime time;
        const char* text;
    };
    for (const auto& [time, text] : std::vector<Case>{
             {at(2024, 5, 1, hours(8) + minutes(9) + seconds(10) + microseconds(123), hours(8)),
              "2024-05-01T08:09:10.000123+08:00"},
             {at(2024, 5, 1, hours(8), hours(8)), "2024-05-01T08:00:00.000000+08:00"},
             {at(2024, 12, 31, hours(23) + nanoseconds(999), seconds(0)), "2024-12-31T23:00:00.000000+00:00"},
             {at(2024, 1, 2, minutes(1), -hours(5) - minutes(30)), "2024-01-02T00:01:00.000000-05:30"}}) {
        EXPECT_EQ(alias_time_text(time), text);
        auto back = orvane::parse_date_time(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->date, time.date);
        EXPECT_EQ(back->time_of_day, floor<microseconds>(time.time_of_day));
        EXPECT_EQ(back->offset, time.offset);
    }
}

}  // namespace
}  // namespace dov::db
