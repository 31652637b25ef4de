// Saving: the variable the editor shows takes the editor's text and is stored on the blocking
// pool; memory follows a save that went through, and the outcome comes back as a notice.
#include "editors/global_var_editor.hpp"

#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/script_runner/script_error.hpp"
#include "platform/label_text.hpp"
#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"
#include "widgets/notice.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "windows/small_windows.hpp"  // last: it brings in X11 macros

namespace orvane {

namespace {

// Spelled by value: X11 defines Success.
constexpr auto kSavedNotice = fsw::NoticeKind{0};
using dov::db::GlobalVar;
using dov::db::VarType;

constexpr const char* kGlobalVarSaveLog = "orvane::global_var_editor";

struct SaveJob {
    std::string name;
    GlobalVar var;
    bool is_new;
};

// The stored variable, or the text of why it is not stored.
orvane::Result<GlobalVar> store(GlobalVar var) {
    try {
        if (auto saved = dov::db::save_global_vars(var); !saved) return orvane::fail(dov::quoted_text(saved.error().message));
        return var;
    } catch (...) {
        return orvane::fail("Any { .. }");
    }
}

dov::CompletionWord user_word(const std::string& name, const std::optional<VarType>& type) {
    return {name, dov::WordOwner::User, type.value_or(VarType::String)};
}

// Storage has the variable: memory and the completion list follow.
void enter_saved_var(const SaveJob& job, const GlobalVar& saved) {
    {
        auto& words = dov::completion_words();
        std::unique_lock lock(words.mutex);
        auto found = std::find_if(words.words.begin(), words.words.end(),
                                  [&](const dov::CompletionWord& word) { return word.word == job.name; });
        if (found != words.words.end()) *found = user_word(job.name, saved.var_type);
        else if (job.is_new) words.words.push_back(user_word(job.name, saved.var_type));
    }
    auto& table = dov::global_var_table();
    std::unique_lock lock(table.mutex);
    if (job.is_new) {
        table.vars.insert_or_assign(job.name, saved);
    } else if (auto found = table.vars.find(job.name); found != table.vars.end()) {
        found->second.var_value = saved.var_value;
        found->second.utime = saved.utime;
    }
}

// Once storage has the variable, memory, the completion list and the scripts follow.
orvane::Result<GlobalVarEditorState::SaveOutcome> run_save_job(const SaveJob& job) {
    auto saved = store(job.var);
    if (!saved) return orvane::fail(std::move(saved).error());
    enter_saved_var(job, *saved);
    broadcast_global_var_changed(job.name);
    return GlobalVarEditorState::SaveOutcome{saved->var_type, job.is_new};
}

}  // namespace

std::optional<std::string> function_value_text(std::string_view text, const std::string& name) {
    const std::string_view trimmed = dov::white_space_trimmed(text);
    if (trimmed.find("function") == std::string_view::npos) return std::nullopt;
    const std::string call = name + "(...)";
    if (trimmed.ends_with(call)) return std::string(trimmed);
    return std::string(trimmed) + "\n" + call;
}

void broadcast_global_var_changed(const std::string& name) {
    auto channel = dov::control_channel();
    if (!channel) return;
    dov::ControlMessage message = dov::control::GlobalVarChanged{name};
    if (auto sent = channel->send(message); !sent) {
        log::get(kGlobalVarSaveLog)->error("广播事件发送失败！SendError({})", dov::control_message_text(message));
    }
}

std::optional<std::string> GlobalVarEditorState::value_for(const GlobalVar& var, const std::string& name,
                                                           const std::string& text) {
    if (var.var_type != VarType::Function) return text;
    auto value = function_value_text(text, name);
    if (!value) {
        show_notice("自定义函数 " + name + " 必须含有 function 关键字，且以" + name + "(...)结尾", NoticeKind::Warning,
                    ui_->var_list);
    }
    return value;
}

bool GlobalVarEditorState::is_selected_var(const std::string& name) const {
    for (const int line : selected_lines()) {
        const char* raw = ui_->var_list->text(line);
        if (raw && line_var_name(raw) == name) return true;
    }
    return false;
}

std::optional<GlobalVar> GlobalVarEditorState::edited_var_with_text(bool& is_new) {
    if (!selected_ || !is_selected_var(*selected_)) return std::nullopt;
    const std::string& name = *selected_;
    std::optional<GlobalVar> var;
    auto fresh = new_vars_.find(name);
    is_new = fresh != new_vars_.end();
    if (is_new) {
        var = fresh->second;
    } else {
        auto& table = dov::global_var_table();
        std::shared_lock lock(table.mutex);
        if (auto found = table.vars.find(name); found != table.vars.end()) var = found->second;
    }
    if (!var) return std::nullopt;
    if (const auto text = editor_text()) {
        auto value = value_for(*var, name, *text);
        if (!value) {
            if (is_new) new_vars_.erase(name);  // refused: the new variable is dropped
            return std::nullopt;
        }
        var->var_value = std::move(*value);
    }
    return var;
}

// Only the variable the editor shows takes its text; memory follows once storage has it.
void GlobalVarEditorState::save_global_var() {
    bool is_new = false;
    auto var = edited_var_with_text(is_new);
    if (!var) return;
    SaveJob job{*selected_, std::move(*var), is_new};
    runtime().spawn_blocking([job = std::move(job), editor = weak_from_this()] {
        auto outcome = run_save_job(job);
        if (!outcome) log::get(kGlobalVarSaveLog)->error("保存变量失败：{}", outcome.error().message);
        post_to_ui([editor, name = job.name, outcome = std::move(outcome)] {
            if (auto alive = editor.lock()) alive->report_save(name, outcome);
        });
    });
}

void GlobalVarEditorState::report_save(const std::string& name, const Result<SaveOutcome>& outcome) {
    if (!outcome) {
        show_notice("保存变量失败：" + name + " " + outcome.error().message, NoticeKind::Error, ui_->save_var_button);
        return;
    }
    if (outcome->was_new) {
        new_vars_.erase(name);
        relabel_saved_line(name, outcome->var_type);
    }
    show_notice("保存变量成功：" + name, kSavedNotice, ui_->var_list);
}

void GlobalVarEditorState::relabel_saved_line(const std::string& name, std::optional<VarType> type) {
    Fl_Browser& list = *ui_->var_list;
    for (int line = 1; line <= list.size(); ++line) {
        const char* text = list.text(line);
        if (text && line_var_name(text) == name) {
            const std::string saved_line = dov::db::user_var_label(type.value_or(VarType::String)) + name;
            list.text(line, saved_line.c_str());
            // The title above the value names the variable shown as its line does.
            if (selected_ == name) ui_->var_title_box->copy_label(escape_label(saved_line).c_str());
            return;
        }
    }
}

}  // namespace orvane
