#include "dov_azu_support/db_support/config_ver.hpp"

#include <gtest/gtest.h>

namespace dov::db {
namespace {

nlohmann::json json_of(std::string_view text) {
    auto parsed = parse_json_strict(text);
    EXPECT_TRUE(parsed) << parsed.error().message;
    return parsed ? *parsed : nlohmann::json();
}

template <class T>
class VersionRecordForms : public ::testing::Test {};

using VersionRecordTypes = ::testing::Types<TriggerSetEntity, TriggerInfoEntity, TriggerExpressionEntity,
                                            TimerGroupInfoEntity, TimerInfoEntity, ConfigVersionEntity>;
TYPED_TEST_SUITE(VersionRecordForms, VersionRecordTypes);

TYPED_TEST(VersionRecordForms, AbsentFieldsStayAbsentThroughBothForms) {
    auto values = to_value(TypeParam{});
    ASSERT_EQ(values.size(), field_count<TypeParam>());
    for (const auto& [name, value] : values) EXPECT_EQ(value, Value{Null{}}) << name;

    auto json = to_json(TypeParam{});
    ASSERT_EQ(json.size(), field_count<TypeParam>());
    EXPECT_EQ(json.begin().key(), "id");
    for (const auto& value : json) EXPECT_TRUE(value.is_null());
    auto read = from_json<TypeParam>(json_of(json.dump()));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, TypeParam{});
}

TEST(VersionRecordForms, FullTimerReadsBackFromJsonAndRow) {
    auto timer = new_timer_info(3, 4, "t", "echo(1)", TimerType::Repeat, 0, 2);
    timer.id = -9;
    timer.cron = "";
    timer.ord = 255;
    auto json = to_json(timer);
    EXPECT_EQ(json["timer_type"], "Repeat");
    auto from_json_text = from_json<TimerInfoEntity>(json_of(json.dump()));
    ASSERT_TRUE(from_json_text) << from_json_text.error().message;
    EXPECT_EQ(*from_json_text, timer);

    Row row;
    for (auto& [name, value] : to_value(timer)) row.emplace_back(name, value);
    row.emplace_back("later_column", Value{std::int64_t{1}});
    auto from_stored = from_row<TimerInfoEntity>(row);
    ASSERT_TRUE(from_stored) << from_stored.error().message;
    EXPECT_EQ(*from_stored, timer);
}

TEST(VersionRecordForms, JsonReadingRules) {
    auto ok = [](std::string_view text) {
        auto read = from_json<TriggerExpressionEntity>(json_of(text));
        return read ? std::string() : "error: " + read.error().message;
    };
    EXPECT_EQ(ok(R"({"expr_order": 255, "unknown": [1], "enable": 0})"), "");
    for (std::string_view bad : {R"({"expr_order": 256})", R"({"expr_order": -1})", R"({"enable": 1.0})",
                                 R"({"expr": 5})", R"({"ctime": "yesterday"})"}) {
        EXPECT_NE(ok(bad), "") << bad;
    }

    auto info = from_json<TriggerInfoEntity>(json_of(R"({"pre_match": 1, "trg_name": "a"})"));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->after_decoded);
    EXPECT_EQ(info->trg_name, "a");

    auto set = from_json<TriggerSetEntity>(json_of(R"({"ctime": "2024-05-01 12:34:56+08:00"})"));
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_EQ(orvane::format_date_time(*set->ctime), "2024-05-01T12:34:56+08:00");

    auto short_array = from_json<TriggerInfoEntity>(json_of("[1, 2]"));
    ASSERT_FALSE(short_array);
    EXPECT_NE(short_array.error().message.find("struct TriggerInfoEntity with 12 elements"), std::string::npos);
    auto not_record = from_json<TimerInfoEntity>(json_of("\"x\""));
    ASSERT_FALSE(not_record);
    EXPECT_NE(not_record.error().message.find("struct TimerInfoEntity"), std::string::npos);

    for (std::string_view type : {"once", "REPEAT", ""}) {
        auto timer = from_json<TimerInfoEntity>(nlohmann::json{{"timer_type", type}});
        ASSERT_FALSE(timer) << type;
        EXPECT_NE(timer.error().message.find("Once"), std::string::npos);
        EXPECT_NE(timer.error().message.find("Repeat"), std::string::npos);
    }
    auto positional = from_json<TimerGroupInfoEntity>(json_of(R"([1, 2, "g", null, null, 0])"));
    ASSERT_TRUE(positional) << positional.error().message;
    EXPECT_EQ(*positional, (TimerGroupInfoEntity{1, 2, "g", std::nullopt, std::nullopt, 0}));
}

TEST(VersionRecordForms, ConfigVersionJsonArray) {
    ConfigVersionEntity version{5, 6, std::nullopt, orvane::parse_date_time("2024-05-01T04:34:56Z").value()};
    auto json = config_version_to_json(std::span(&version, 1));
    EXPECT_EQ(json.dump(), R"([{"id":5,"a_id":6,"ver_name":null,"ctime":"2024-05-01T04:34:56Z"}])");
    auto read = config_versions_from_json(json_of(json.dump()));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, std::vector{version});
    EXPECT_FALSE(config_versions_from_json(json_of(R"({"id": 5})")));
    EXPECT_FALSE(config_versions_from_json(json_of(R"([{"ctime": 5}])")));
}

TEST(VersionStatements, TextsAndBoundValues) {
    auto ctime = orvane::parse_date_time("2024-05-01T12:34:56.5+08:00").value();
    auto text = orvane::format_date_time(ctime);
    struct Case {
        Sql sql;
        std::string text;
    };
    const Case cases[] = {
        {VersionTable<TimerInfoEntity>::select_by_version_sql(7, ctime),
         "select * from timer_info  where a_id =? and ctime = ? order by ord asc"},
        {VersionTable<TimerGroupInfoEntity>::select_by_version_sql(7, ctime),
         "select * from timer_group_info where a_id = ? and ctime = ? order by ord asc"},
        {VersionTable<TriggerExpressionEntity>::select_by_version_sql(7, ctime),
         "select * from trigger_expression where a_id = ? and ctime = ? order by trg_id asc, expr_order asc"},
        {VersionTable<TriggerInfoEntity>::select_by_version_sql(7, ctime),
         "select * from trigger_info where a_id = ? and ctime = ? order by s_id asc, trg_order asc"},
        {VersionTable<TriggerSetEntity>::select_by_version_sql(7, ctime),
         "select * from trigger_set where a_id = ? and ctime = ? order by set_order asc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.sql.text, c.text);
        EXPECT_EQ(c.sql.params, (std::vector<Value>{std::int64_t{7}, text})) << c.text;
    }

    // Version texts are bound, never written into the statement.
    std::vector<orvane::DateTime> two{ctime, orvane::parse_date_time("2024-05-02T00:00:00Z").value()};
    auto deleting = VersionTable<TriggerInfoEntity>::delete_by_versions_sql(-5, two);
    EXPECT_EQ(deleting.text, "delete from trigger_info where a_id = ? and ctime in (?,?)");
    EXPECT_EQ(deleting.params, (std::vector<Value>{std::int64_t{-5}, text, "2024-05-02T00:00:00Z"}));
    EXPECT_EQ(VersionTable<ConfigVersionEntity>::delete_by_versions_sql(1, std::span(two).first(1)).text,
              "delete from config_version where a_id = ? and ctime in (?)");

    EXPECT_EQ(config_version_by_id_sql(3).text,
              "select * from config_version where id = ? order by ctime desc limit 1");
    EXPECT_EQ(config_versions_of_account_sql(3).text,
              "select * from config_version where a_id = ? order by ctime desc");
    EXPECT_EQ(config_version_count_sql(3).text,
              "select count(1) as count from config_version where a_id = ? order by ctime asc");
    auto page = config_version_page_sql(3, 3, 10);
    EXPECT_EQ(page.text, "select * from config_version where a_id = ? order by ctime asc limit ?,?");
    EXPECT_EQ(page.params, (std::vector<Value>{std::int64_t{3}, std::int64_t{20}, std::int64_t{10}}));
}

TEST(VersionConstructors, FillIdsTimesAndDefaults) {
    auto first = new_trigger_set(1, "s", 0);
    auto second = new_trigger_set(1, "s", 0);
    EXPECT_NE(first.id, second.id);
    EXPECT_TRUE(first.ctime);
    EXPECT_FALSE(first.exec_type);

    auto info = new_trigger_info(1, first.id, "t", std::nullopt, 2, "a()", 1);
    EXPECT_TRUE(info.id);
    EXPECT_FALSE(info.trg_order);
    EXPECT_EQ(info.after_decoded, 0);
    EXPECT_EQ(info.fail_action, "");
    EXPECT_EQ(info.integration_sample, "");

    auto e = new_trigger_expression(1, info.id, 0, "^x$", 1, "e");
    EXPECT_NE(e.id, info.id);
    EXPECT_EQ(e.trg_id, info.id);
    EXPECT_EQ(e.test_sample, "");
    for (auto code : {e.enhanced, e.color, e.bg_color, e.size, e.strong, e.blink, e.underline,
                      e.require_captures}) {
        EXPECT_EQ(code, 0);
    }
    EXPECT_FALSE(e.effects);

    auto timer = new_timer_info(1, 2, "t", "a()", TimerType::Repeat, 50, 1);
    EXPECT_FALSE(timer.id);
    EXPECT_EQ(timer.delay, 1000u);
    EXPECT_EQ(timer.duration, 0u);
    EXPECT_EQ(timer.max_times, 0u);
    EXPECT_EQ(timer.interval, 50u);
    EXPECT_FALSE(timer.cron);
    EXPECT_FALSE(timer.ord);
    auto group = new_timer_group(1, "g");
    EXPECT_FALSE(group.id);
    EXPECT_FALSE(group.ord);
    EXPECT_TRUE(group.ctime);
}

TriggerItem sample_item() {
    auto item = new_trigger_item(1, 10, 20, "t");
    item.info = new_trigger_info(1, 20, "t", 3, 0, "a()", 1);
    item.info->id = 10;
    item.expressions = {new_trigger_expression(1, 10, 0, "a", 1, "e0"),
                        new_trigger_expression(1, 10, 1, "b", 1, "e1")};
    return item;
}

TEST(VersionCopies, ExpressionAndTriggerCopies) {
    auto source = sample_item();
    auto e = copy_trigger_expression(source.expressions[0], 2);
    EXPECT_NE(e.id, source.expressions[0].id);
    EXPECT_EQ(e.enable, 0);
    EXPECT_EQ(e.a_id, 2);
    EXPECT_EQ(e.trg_id, 10);
    EXPECT_EQ(e.ctime, source.expressions[0].ctime);
    auto renamed = copy_trigger_expression(source.expressions[0], 2, 99, 5, "n");
    EXPECT_EQ(renamed.trg_id, 99);
    EXPECT_EQ(renamed.expr_order, 5);
    EXPECT_EQ(renamed.expr_name, "n");

    auto copy = copy_trigger_item(source, 2);
    EXPECT_TRUE(copy.expressions.empty());
    EXPECT_TRUE(copy.changed);
    EXPECT_EQ(copy.name, "t");
    EXPECT_FALSE(copy.s_id);
    ASSERT_TRUE(copy.info);
    EXPECT_EQ(copy.info->s_id, 20);
    EXPECT_EQ(copy.info->trg_name, "t");
    EXPECT_EQ(copy.info->enable, 0);
    EXPECT_EQ(copy.info->a_id, 2);
    EXPECT_EQ(copy.info->ctime, source.info->ctime);
    // A fresh id, shared by the item and its row: the source's expressions cannot follow it.
    ASSERT_TRUE(copy.trg_id);
    EXPECT_NE(copy.trg_id, source.trg_id);
    EXPECT_EQ(copy.info->id, copy.trg_id);

    auto moved = copy_trigger_item(source, 1, 30, "u", 7);
    EXPECT_EQ(moved.s_id, 30);
    EXPECT_EQ(moved.name, "u");
    EXPECT_EQ(moved.info->trg_name, "u");
    EXPECT_EQ(moved.info->s_id, 30);
    EXPECT_EQ(moved.info->trg_order, 7);

    auto bare = source;
    bare.info.reset();
    EXPECT_FALSE(copy_trigger_item(bare, 1).info);
}

TEST(VersionComparison, SameContentIgnoresIdsTimesAndSamples) {
    const auto base = sample_item();
    using Change = void (*)(TriggerItem&);
    const std::pair<Change, bool> cases[] = {
        {[](TriggerItem& t) { t.trg_id = 5; t.s_id = 6; t.key = "k"; t.expr_errors[0] = "x"; t.changed = true; }, true},
        {[](TriggerItem& t) { t.info->id = 1; t.info->s_id = 2; t.info->ctime.reset(); t.info->integration_sample = "s"; }, true},
        {[](TriggerItem& t) { t.expressions[1].id = 1; t.expressions[1].trg_id = 2; t.expressions[1].ctime.reset(); t.expressions[1].test_sample = "s"; }, true},
        {[](TriggerItem& t) { std::swap(t.expressions[0], t.expressions[1]); }, false},
        {[](TriggerItem& t) { t.a_id = 9; }, false},
        {[](TriggerItem& t) { t.name = "other"; }, false},
        {[](TriggerItem& t) { t.expressions.pop_back(); }, false},
        {[](TriggerItem& t) { t.expressions[0].underline = 1; }, false},
        {[](TriggerItem& t) { t.expressions[0].effects = 0; }, false},  // absent against 0
        {[](TriggerItem& t) { t.info->fail_action.reset(); }, false},
        {[](TriggerItem& t) { t.info->after_decoded = 1; }, false},
        {[](TriggerItem& t) { t.info.reset(); }, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto changed = base;
        cases[i].first(changed);
        EXPECT_EQ(trigger_item_same_content(base, changed), cases[i].second) << "case " << i;
        EXPECT_EQ(trigger_item_same_content(changed, base), cases[i].second) << "case " << i;
    }
    auto a = base, b = base;
    a.info.reset();
    b.info.reset();
    EXPECT_TRUE(trigger_item_same_content(a, b));
}

}  // namespace
}  // namespace dov::db
