#pragma once
// Trigger sets, triggers and their expressions of one configuration version.
#include "dov_azu_support/db_support/version_table.hpp"

#include <map>

namespace dov::db {

// How the results of a trigger's expressions merge; any other code counts as AllMatched.
enum class ResultCombineType : std::uint8_t { AllMatched = 0, AnyMatched = 1, AnyFailed = 2, NoneMatched = 3 };

// Bits of TriggerExpressionEntity::effects: style conditions on the matched display piece.
enum EffectBits : std::uint8_t {
    effect_color = 1,
    effect_bg_color = 2,
    effect_size = 4,
    effect_strong = 8,
    effect_blink = 16,
    effect_underline = 32,
};

// Switches (enable, after_decoded, require_captures, strong, blink, underline) are on when
// present and not 0.
struct TriggerSetEntity {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> a_id;
    std::optional<std::string> set_name;
    std::optional<std::uint8_t> set_order;
    std::optional<std::uint8_t> exec_type;  // 0 one after another, 1 concurrently
    std::optional<std::uint8_t> enable;
    std::optional<orvane::DateTime> ctime;

    bool operator==(const TriggerSetEntity&) const = default;
};

struct TriggerInfoEntity {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> a_id;
    std::optional<std::int64_t> s_id;
    std::optional<std::string> trg_name;
    std::optional<std::uint8_t> trg_order;
    std::optional<std::uint8_t> result_combine_type;  // a ResultCombineType code
    std::optional<std::uint8_t> enable;
    std::optional<orvane::DateTime> ctime;
    std::optional<std::uint8_t> after_decoded;  // on: matched against the decoded, styled pieces
    std::optional<std::string> action;
    std::optional<std::string> fail_action;
    std::optional<std::string> integration_sample;

    bool operator==(const TriggerInfoEntity&) const = default;
};

struct TriggerExpressionEntity {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> a_id;
    std::optional<std::int64_t> trg_id;
    std::optional<std::uint8_t> expr_order;
    std::optional<std::string> expr;
    std::optional<std::uint8_t> enable;
    std::optional<orvane::DateTime> ctime;
    std::optional<std::uint8_t> enhanced;  // 1 only: the engine with look-around
    std::optional<std::string> expr_name;
    std::optional<std::uint8_t> effects;  // EffectBits
    std::optional<std::uint8_t> color;
    std::optional<std::uint8_t> bg_color;
    std::optional<std::uint8_t> size;
    std::optional<std::uint8_t> strong;
    std::optional<std::uint8_t> blink;
    std::optional<std::uint8_t> underline;
    std::optional<std::string> test_sample;
    std::optional<std::uint8_t> require_captures;

    bool operator==(const TriggerExpressionEntity&) const = default;
};

template <>
struct Record<TriggerSetEntity> {
    using T = TriggerSetEntity;
    static constexpr std::string_view name = "TriggerSetEntity";
    static constexpr std::string_view table = "trigger_set";
    static constexpr auto fields = std::tuple{
        Field<T, std::int64_t>{"id", &T::id},
        Field<T, std::int64_t>{"a_id", &T::a_id},
        Field<T, std::string>{"set_name", &T::set_name},
        Field<T, std::uint8_t>{"set_order", &T::set_order},
        Field<T, std::uint8_t>{"exec_type", &T::exec_type},
        Field<T, std::uint8_t>{"enable", &T::enable},
        Field<T, orvane::DateTime>{"ctime", &T::ctime},
    };
};

template <>
struct Record<TriggerInfoEntity> {
    using T = TriggerInfoEntity;
    static constexpr std::string_view name = "TriggerInfoEntity";
    static constexpr std::string_view table = "trigger_info";
    static constexpr auto fields = std::tuple{
        Field<T, std::int64_t>{"id", &T::id},
        Field<T, std::int64_t>{"a_id", &T::a_id},
        Field<T, std::int64_t>{"s_id", &T::s_id},
        Field<T, std::string>{"trg_name", &T::trg_name},
        Field<T, std::uint8_t>{"trg_order", &T::trg_order},
        Field<T, std::uint8_t>{"result_combine_type", &T::result_combine_type},
        Field<T, std::uint8_t>{"enable", &T::enable},
        Field<T, orvane::DateTime>{"ctime", &T::ctime},
        Field<T, std::uint8_t>{"after_decoded", &T::after_decoded},
        Field<T, std::string>{"action", &T::action},
        Field<T, std::string>{"fail_action", &T::fail_action},
        Field<T, std::string>{"integration_sample", &T::integration_sample},
    };
};

template <>
struct Record<TriggerExpressionEntity> {
    using T = TriggerExpressionEntity;
    static constexpr std::string_view name = "TriggerExpressionEntity";
    static constexpr std::string_view table = "trigger_expression";
    static constexpr auto fields = std::tuple{
        Field<T, std::int64_t>{"id", &T::id},
        Field<T, std::int64_t>{"a_id", &T::a_id},
        Field<T, std::int64_t>{"trg_id", &T::trg_id},
        Field<T, std::uint8_t>{"expr_order", &T::expr_order},
        Field<T, std::string>{"expr", &T::expr},
        Field<T, std::uint8_t>{"enable", &T::enable},
        Field<T, orvane::DateTime>{"ctime", &T::ctime},
        Field<T, std::uint8_t>{"enhanced", &T::enhanced},
        Field<T, std::string>{"expr_name", &T::expr_name},
        Field<T, std::uint8_t>{"effects", &T::effects},
        Field<T, std::uint8_t>{"color", &T::color},
        Field<T, std::uint8_t>{"bg_color", &T::bg_color},
        Field<T, std::uint8_t>{"size", &T::size},
        Field<T, std::uint8_t>{"strong", &T::strong},
        Field<T, std::uint8_t>{"blink", &T::blink},
        Field<T, std::uint8_t>{"underline", &T::underline},
        Field<T, std::string>{"test_sample", &T::test_sample},
        Field<T, std::uint8_t>{"require_captures", &T::require_captures},
    };
};

template <>
struct VersionOrder<TriggerSetEntity> {
    static constexpr std::string_view tail = " where a_id = ? and ctime = ? order by set_order asc";
};

template <>
struct VersionOrder<TriggerInfoEntity> {
    static constexpr std::string_view tail =
        " where a_id = ? and ctime = ? order by s_id asc, trg_order asc";
};

template <>
struct VersionOrder<TriggerExpressionEntity> {
    static constexpr std::string_view tail =
        " where a_id = ? and ctime = ? order by trg_id asc, expr_order asc";
};

// One trigger with its expressions.
struct TriggerItem {
    std::int64_t a_id = 0;
    std::optional<std::int64_t> trg_id;
    std::optional<std::int64_t> s_id;
    std::string name;
    std::optional<TriggerInfoEntity> info;
    std::vector<TriggerExpressionEntity> expressions;  // in expr_order
    std::optional<std::string> key;                    // set by the script engine's compile
    std::map<std::uint64_t, std::string> expr_errors;  // compile errors by expression position
    bool changed = false;

    bool operator==(const TriggerItem&) const = default;
};

// One trigger set with its triggers.
struct TriggerSetItem {
    std::int64_t a_id = 0;
    std::optional<TriggerSetEntity> set;
    std::string set_name;
    std::uint8_t set_order = 0;
    std::vector<TriggerItem> triggers;  // in trg_order

    bool operator==(const TriggerSetItem&) const = default;
};

TriggerSetEntity new_trigger_set(std::int64_t a_id, std::string set_name,
                                 std::optional<std::uint8_t> set_order = {},
                                 std::optional<std::uint8_t> exec_type = {},
                                 std::optional<std::uint8_t> enable = {});

TriggerInfoEntity new_trigger_info(std::int64_t a_id, std::optional<std::int64_t> s_id,
                                   std::string trg_name, std::optional<std::uint8_t> trg_order,
                                   std::uint8_t result_combine_type, std::string action,
                                   std::optional<std::uint8_t> enable = {});

TriggerExpressionEntity new_trigger_expression(std::int64_t a_id, std::optional<std::int64_t> trg_id,
                                               std::optional<std::uint8_t> expr_order,
                                               std::string expr, std::optional<std::uint8_t> enable,
                                               std::string expr_name,
                                               std::optional<std::uint8_t> effects = {});

TriggerItem new_trigger_item(std::int64_t a_id, std::optional<std::int64_t> trg_id,
                             std::optional<std::int64_t> s_id, std::string name);

// A switched-off copy with a fresh id; the arguments given replace the source's values.
TriggerExpressionEntity copy_trigger_expression(const TriggerExpressionEntity& source,
                                                std::int64_t a_id,
                                                std::optional<std::int64_t> trg_id = {},
                                                std::optional<std::uint8_t> expr_order = {},
                                                std::optional<std::string> expr_name = {});

// A switched-off, changed copy without expressions. It gets a fresh trigger id (in trg_id and
// in its row), so the caller links the copied expressions to the copy, never to the source.
// Without `s_id` the item has no set id.
TriggerItem copy_trigger_item(const TriggerItem& source, std::int64_t a_id,
                              std::optional<std::int64_t> s_id = {},
                              std::optional<std::string> name = {},
                              std::optional<std::uint8_t> trg_order = {});

// Whether two records do the same: ids, links, ctime and test texts are left out.
bool expression_same_content(const TriggerExpressionEntity& a, const TriggerExpressionEntity& b);
bool trigger_info_same_content(const TriggerInfoEntity& a, const TriggerInfoEntity& b);
bool trigger_item_same_content(const TriggerItem& a, const TriggerItem& b);

// The sets of one version in set_order, each with its triggers and their expressions. Reads on
// the executor given: a transaction keeps the reads of one load together.
orvane::Result<std::vector<TriggerSetItem>> load_version_triggers(Executor& executor,
                                                                  std::int64_t a_id,
                                                                  const orvane::DateTime& ctime);
orvane::Result<std::vector<TriggerSetItem>> load_version_triggers(std::int64_t a_id,
                                                                  const orvane::DateTime& ctime,
                                                                  DbHandle* db = db_pool());

}  // namespace dov::db
