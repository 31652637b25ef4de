// Deleting the selected user variables: after the confirmation unsaved ones leave at once;
// stored rows are deleted on the blocking pool, and memory, each line, completion entry and
// broadcast follow a delete that went through.
#include "editors/global_var_editor.hpp"

#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/script_runner/script_error.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"
#include "widgets/confirm.hpp"
#include "widgets/notice.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "windows/small_windows.hpp"  // last: it brings in X11 macros

namespace orvane {

namespace {

// Spelled by value: X11 defines Success.
constexpr auto kSuccessNotice = fsw::NoticeKind{0};
using Entry = GlobalVarEditorState::DeleteEntry;

struct StoredDelete {
    Entry entry;
    dov::db::GlobalVar var;
};

bool remove_row(const dov::db::GlobalVar& var) {
    std::string failure;
    try {
        auto removed = dov::db::remove_global_var(var);
        if (removed) return true;
        failure = removed.error().message;
    } catch (...) {
        failure = "Any { .. }";
    }
    log::get("orvane::global_var_editor")->error("删除全局变量失败：{}", failure);
    return false;
}

// Only once its row is gone: a variable whose delete failed stays for the scripts.
void forget_stored_var(const std::string& name) {
    auto& table = dov::global_var_table();
    std::unique_lock lock(table.mutex);
    table.vars.erase(name);
}

void forget_completion(const std::string& name) {
    auto& words = dov::completion_words();
    std::unique_lock lock(words.mutex);
    std::erase_if(words.words, [&](const dov::CompletionWord& word) { return word.word == name; });
}

std::string names_list(const std::vector<Entry>& entries) {
    std::string out = "[";
    for (const auto& entry : entries) {
        if (out.size() > 1) out += ", ";
        out += dov::quoted_text(entry.name);
    }
    return out + "]";
}

}  // namespace

void GlobalVarEditorState::confirm_delete_global_vars() {
    std::vector<Entry> entries;
    for (const int line : selected_lines()) {
        const char* raw = ui_->var_list->text(line);
        const std::string_view text = raw ? raw : "";
        const auto blank = text.find(' ');
        if (!text.starts_with("(User_") || blank == std::string_view::npos) continue;
        entries.push_back({line, std::string(text), std::string(text.substr(blank + 1))});
    }
    if (entries.empty()) return;
    const std::string message = "确定要删除变量" + names_list(entries) + "吗？";
    confirm_with_enter(message, ui_->globals_window, [editor = weak_from_this(), entries](bool confirmed) mutable {
        auto alive = editor.lock();
        if (confirmed && alive) alive->delete_global_var(std::move(entries));
    });
}

void GlobalVarEditorState::remove_listed_line(const Entry& entry) {
    Fl_Browser& list = *ui_->var_list;
    const auto reads = [&](int line) {
        const char* text = list.text(line);
        return text && entry.text == text;
    };
    if (entry.line <= list.size() && reads(entry.line)) {
        list.remove(entry.line);
        return;
    }
    // Earlier removals moved it up.
    for (int line = std::min(entry.line, list.size()); line >= 1; --line) {
        if (reads(line)) {
            list.remove(line);
            return;
        }
    }
}

void GlobalVarEditorState::delete_global_var(std::vector<Entry> entries) {
    std::vector<StoredDelete> stored;
    for (auto& entry : entries) {
        if (new_vars_.erase(entry.name) > 0) {
            remove_listed_line(entry);
            continue;
        }
        auto& table = dov::global_var_table();
        std::shared_lock lock(table.mutex);
        if (auto found = table.vars.find(entry.name); found != table.vars.end()) {
            stored.push_back({std::move(entry), found->second});
        }
    }
    runtime().spawn_blocking([stored = std::move(stored), editor = weak_from_this()] {
        DeleteOutcome outcome;
        for (const auto& [entry, var] : stored) {
            if (!remove_row(var)) {
                outcome.failed = true;
                continue;
            }
            const std::string name = var.var_name.value_or("");
            forget_stored_var(entry.name);
            forget_completion(name);
            broadcast_global_var_changed(name);
            outcome.deleted.push_back(entry);
        }
        post_to_ui([editor, outcome = std::move(outcome)] {
            if (auto alive = editor.lock()) alive->report_delete(outcome);
        });
    });
}

void GlobalVarEditorState::report_delete(const DeleteOutcome& outcome) {
    for (const auto& entry : outcome.deleted) remove_listed_line(entry);
    if (outcome.failed) {
        show_notice("删除全局变量时出错！", NoticeKind::Error, ui_->var_list);
    } else {
        show_notice("删除全局变量完成！", kSuccessNotice, ui_->var_list);
    }
}

}  // namespace orvane
