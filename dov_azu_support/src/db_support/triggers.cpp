#include "dov_azu_support/db_support/triggers.hpp"

#include "platform/record_id.hpp"

#include <unordered_map>

namespace dov::db {
namespace {

using orvane::fail;
using orvane::Result;

// Places each row of `rows` that names a parent of `parents` under it, in the order read.
template <class Link, class Parent, class ParentKey, class Add>
void place_under_parents(std::vector<Link>& rows, std::vector<Parent>& parents, ParentKey parent_key,
                         Add add) {
    std::unordered_map<std::int64_t, Parent*> by_id;
    for (auto& parent : parents) by_id.emplace(parent_key(parent), &parent);
    for (auto& row : rows) {
        if (auto it = by_id.find(row.first); it != by_id.end()) add(*it->second, std::move(row.second));
    }
}

}  // namespace

TriggerSetEntity new_trigger_set(std::int64_t a_id, std::string set_name,
                                 std::optional<std::uint8_t> set_order,
                                 std::optional<std::uint8_t> exec_type,
                                 std::optional<std::uint8_t> enable) {
    return {orvane::next_id(), a_id, std::move(set_name), set_order, exec_type, enable,
            orvane::now_local()};
}

TriggerInfoEntity new_trigger_info(std::int64_t a_id, std::optional<std::int64_t> s_id,
                                   std::string trg_name, std::optional<std::uint8_t> trg_order,
                                   std::uint8_t result_combine_type, std::string action,
                                   std::optional<std::uint8_t> enable) {
    TriggerInfoEntity info;
    info.id = orvane::next_id();
    info.a_id = a_id;
    info.s_id = s_id;
    info.trg_name = std::move(trg_name);
    info.trg_order = trg_order;
    info.result_combine_type = result_combine_type;
    info.enable = enable;
    info.ctime = orvane::now_local();
    info.after_decoded = 0;
    info.action = std::move(action);
    info.fail_action = "";
    info.integration_sample = "";
    return info;
}

TriggerExpressionEntity new_trigger_expression(std::int64_t a_id, std::optional<std::int64_t> trg_id,
                                               std::optional<std::uint8_t> expr_order,
                                               std::string expr, std::optional<std::uint8_t> enable,
                                               std::string expr_name,
                                               std::optional<std::uint8_t> effects) {
    TriggerExpressionEntity e;
    e.id = orvane::next_id();
    e.a_id = a_id;
    e.trg_id = trg_id;
    e.expr_order = expr_order;
    e.expr = std::move(expr);
    e.enable = enable;
    e.ctime = orvane::now_local();
    e.enhanced = 0;
    e.expr_name = std::move(expr_name);
    e.effects = effects;
    e.color = e.bg_color = e.size = e.strong = e.blink = e.underline = 0;
    e.test_sample = "";
    e.require_captures = 0;
    return e;
}

TriggerItem new_trigger_item(std::int64_t a_id, std::optional<std::int64_t> trg_id,
                             std::optional<std::int64_t> s_id, std::string name) {
    TriggerItem item;
    item.a_id = a_id;
    item.trg_id = trg_id;
    item.s_id = s_id;
    item.name = std::move(name);
    return item;
}

TriggerExpressionEntity copy_trigger_expression(const TriggerExpressionEntity& source,
                                                std::int64_t a_id, std::optional<std::int64_t> trg_id,
                                                std::optional<std::uint8_t> expr_order,
                                                std::optional<std::string> expr_name) {
    auto copy = source;
    copy.id = orvane::next_id();
    copy.a_id = a_id;
    if (trg_id) copy.trg_id = trg_id;
    if (expr_order) copy.expr_order = expr_order;
    if (expr_name) copy.expr_name = std::move(expr_name);
    copy.enable = 0;
    return copy;
}

TriggerItem copy_trigger_item(const TriggerItem& source, std::int64_t a_id,
                              std::optional<std::int64_t> s_id, std::optional<std::string> name,
                              std::optional<std::uint8_t> trg_order) {
    auto copy = source;
    copy.expressions.clear();
    copy.a_id = a_id;
    copy.s_id = s_id;
    if (name) copy.name = *name;
    copy.changed = true;
    // A copy that kept the source's id would take over the source's expressions when the
    // version is saved and loaded again.
    copy.trg_id = orvane::next_id();
    if (copy.info) {
        auto& info = *copy.info;
        info.id = copy.trg_id;
        info.a_id = a_id;
        if (s_id) info.s_id = s_id;
        if (name) info.trg_name = std::move(name);
        if (trg_order) info.trg_order = trg_order;
        info.enable = 0;
    }
    return copy;
}

bool expression_same_content(const TriggerExpressionEntity& a, const TriggerExpressionEntity& b) {
    auto content = [](const TriggerExpressionEntity& e) {
        return std::tie(e.a_id, e.expr_order, e.expr, e.enable, e.enhanced, e.expr_name, e.effects,
                        e.color, e.bg_color, e.size, e.strong, e.blink, e.underline,
                        e.require_captures);
    };
    return content(a) == content(b);
}

bool trigger_info_same_content(const TriggerInfoEntity& a, const TriggerInfoEntity& b) {
    auto content = [](const TriggerInfoEntity& t) {
        return std::tie(t.a_id, t.trg_name, t.trg_order, t.result_combine_type, t.enable,
                        t.after_decoded, t.action, t.fail_action);
    };
    return content(a) == content(b);
}

bool trigger_item_same_content(const TriggerItem& a, const TriggerItem& b) {
    if (a.a_id != b.a_id || a.name != b.name) return false;
    if (!std::equal(a.expressions.begin(), a.expressions.end(), b.expressions.begin(),
                    b.expressions.end(), expression_same_content)) {
        return false;
    }
    if (!a.info || !b.info) return !a.info && !b.info;
    return trigger_info_same_content(*a.info, *b.info);
}

Result<std::vector<TriggerSetItem>> load_version_triggers(Executor& executor, std::int64_t a_id,
                                                          const orvane::DateTime& ctime) {
    auto expressions = VersionTable<TriggerExpressionEntity>::select_by_version(executor, a_id, ctime);
    if (!expressions) return fail(std::move(expressions).error());
    auto triggers = VersionTable<TriggerInfoEntity>::select_by_version(executor, a_id, ctime);
    if (!triggers) return fail(std::move(triggers).error());
    auto sets = VersionTable<TriggerSetEntity>::select_by_version(executor, a_id, ctime);
    if (!sets) return fail(std::move(sets).error());

    // Children find their parent by id, whatever order the ids have; the rows come in the
    // order of their parent and then their own order, so appending keeps that order.
    std::vector<TriggerItem> items;
    for (auto& info : *triggers) {
        if (!info.id || !info.trg_name) continue;
        auto item = new_trigger_item(a_id, info.id, info.s_id, *info.trg_name);
        item.info = std::move(info);
        items.push_back(std::move(item));
    }
    std::vector<std::pair<std::int64_t, TriggerExpressionEntity>> linked_expressions;
    for (auto& e : *expressions) {
        if (e.trg_id) linked_expressions.emplace_back(*e.trg_id, std::move(e));
    }
    place_under_parents(
        linked_expressions, items, [](const TriggerItem& item) { return *item.trg_id; },
        [](TriggerItem& item, TriggerExpressionEntity e) { item.expressions.push_back(std::move(e)); });

    std::vector<TriggerSetItem> result;
    for (auto& set : *sets) {
        if (!set.id || !set.set_name || !set.set_order) continue;
        TriggerSetItem item{a_id, {}, *set.set_name, *set.set_order, {}};
        item.set = std::move(set);
        result.push_back(std::move(item));
    }
    std::vector<std::pair<std::int64_t, TriggerItem>> linked_items;
    for (auto& item : items) {
        if (item.s_id) linked_items.emplace_back(*item.s_id, std::move(item));
    }
    place_under_parents(
        linked_items, result, [](const TriggerSetItem& set) { return *set.set->id; },
        [](TriggerSetItem& set, TriggerItem item) { set.triggers.push_back(std::move(item)); });
    return result;
}

Result<std::vector<TriggerSetItem>> load_version_triggers(std::int64_t a_id,
                                                          const orvane::DateTime& ctime, DbHandle* db) {
    return read_in_one_transaction(db, "读取触发器表达式时异常!", [&](Executor& executor) {
        return load_version_triggers(executor, a_id, ctime);
    });
}

}  // namespace dov::db
