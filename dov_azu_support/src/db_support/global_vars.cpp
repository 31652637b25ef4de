#include "dov_azu_support/db_support/global_vars.hpp"

#include "platform/record_id.hpp"

#include <array>

namespace dov::db {
namespace {

using orvane::fail;
using orvane::Result;
using orvane::Status;

struct TypeNames {
    VarType type;
    std::string_view name;
    std::string_view short_name;
};

constexpr std::array<TypeNames, 8> type_names = {{
    {VarType::String, "String", "str"},
    {VarType::Integer, "Integer", "int"},
    {VarType::Number, "Number", "num"},
    {VarType::Boolean, "Boolean", "bool"},
    {VarType::Table, "Table", "table"},
    {VarType::Function, "Function", "func"},
    {VarType::Nil, "Nil", "nil"},
    {VarType::Keyword, "Keyword", "keyword"},
}};

std::string quoted_or_absent(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : "<absent>";
}

std::string time_or_absent(const std::optional<orvane::DateTime>& time) {
    return time ? orvane::format_date_time(*time) : "<absent>";
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        auto at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

VarLabelKind label_kind(std::string_view text) {
    if (text == "User") return VarLabelKind::User;
    if (text == "app") return VarLabelKind::App;
    if (text == "inner") return VarLabelKind::Inner;
    if (text == "new") return VarLabelKind::New;
    return VarLabelKind::Other;
}

}  // namespace

std::string_view var_type_name(VarType type) {
    return type_names[static_cast<std::size_t>(type)].name;
}

Result<VarType> var_type_from_name(std::string_view name) {
    std::string expected;
    for (const auto& entry : type_names) {
        if (entry.name == name) return entry.type;
        expected += (expected.empty() ? "`" : ", `") + std::string(entry.name) + "`";
    }
    return fail("unknown variant `" + std::string(name) + "`, expected one of " + expected);
}

Result<VarType> Codec<VarType>::from_value(const Value& value) {
    auto name = Codec<std::string>::from_value(value);
    if (!name) {
        return fail("invalid type: " + detail::describe(value) + ", expected variant identifier");
    }
    return var_type_from_name(*name);
}

Result<VarType> Codec<VarType>::from_json(const nlohmann::json& json) {
    if (json.is_string()) return var_type_from_name(json.get_ref<const std::string&>());
    if (json.is_object() && json.size() == 1 && json.begin().value().is_null()) {
        return var_type_from_name(json.begin().key());
    }
    return fail("invalid type: " + detail::describe(json) + ", expected variant identifier");
}

GlobalVar new_global_var(VarType type, std::string name, std::optional<std::string> value) {
    return {orvane::next_id(), type, std::move(name), std::move(value).value_or(""), {}, {}};
}

std::string debug_text(const GlobalVar& var) {
    return "GlobalVar { id: " + (var.id ? std::to_string(*var.id) : "<absent>") +
           ", var_type: " + (var.var_type ? std::string(var_type_name(*var.var_type)) : "<absent>") +
           ", var_name: " + quoted_or_absent(var.var_name) +
           ", var_value: " + (var.var_value ? std::to_string(var.var_value->size()) + " bytes" : "<absent>") +
           ", ctime: " + time_or_absent(var.ctime) + ", utime: " + time_or_absent(var.utime) + " }";
}

std::string_view var_type_short_name(VarType type) {
    return type_names[static_cast<std::size_t>(type)].short_name;
}

std::optional<VarType> parse_var_type_short(std::string_view text) {
    // "keyword" is a short name that never reads back.
    for (const auto& entry : type_names) {
        if (entry.type != VarType::Keyword && entry.short_name == text) return entry.type;
    }
    return std::nullopt;
}

std::string new_var_marker() {
    return "(new) ";
}

std::string user_var_label(VarType type) {
    return "(User_" + std::string(var_type_short_name(type)) + ") ";
}

std::string app_var_label(VarType type) {
    return "(app_" + std::string(var_type_short_name(type)) + ") ";
}

std::string inner_var_label(VarType type) {
    return "(inner_" + std::string(var_type_short_name(type)) + ") ";
}

VarLabel parse_var_label(std::string_view label) {
    VarLabel parsed;
    auto words = split(label, ' ');
    auto head = words.front();
    while (!head.empty() && (head.front() == '(' || head.front() == ')')) head.remove_prefix(1);
    while (!head.empty() && (head.back() == '(' || head.back() == ')')) head.remove_suffix(1);
    auto parts = split(head, '_');
    parsed.kind = label_kind(parts[0]);
    if (parts.size() > 1) parsed.var_type = parse_var_type_short(parts[1]);
    if (words.size() > 1) parsed.name = std::string(words[1]);
    return parsed;
}

Status save_global_vars(GlobalVar& var, DbHandle* db) {
    if (!db) return fail("更新全局变量时出错！" + debug_text(var));
    if (!var.ctime) var.ctime = orvane::now_local();
    if (!var.utime) var.utime = var.ctime;
    auto inserted = Table<GlobalVar>::insert_batch(*db, std::span(&var, 1), 1);
    if (inserted) return {};
    // Most often the variable is already stored under its id.
    var.utime = orvane::now_local();
    auto updated = Table<GlobalVar>::update_by_column(*db, var, "id");
    if (!updated) return fail("保存全局变量时出错！" + updated.error().message);
    if (updated->rows_affected == 0) return fail("保存全局变量时出错！" + inserted.error().message);
    return {};
}

Status remove_global_var(const GlobalVar& var, DbHandle* db) {
    if (!db) return fail("删除全局变量时出错！" + debug_text(var));
    auto removed = Table<GlobalVar>::delete_by_column(*db, "id", var.id.value_or(0));
    if (!removed) return fail("删除全局变量时出错！" + removed.error().message);
    return {};
}

}  // namespace dov::db
