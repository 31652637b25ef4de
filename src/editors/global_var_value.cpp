// The right-hand column: what the selected line stands for, and the value editor at work.
#include "editors/global_var_editor.hpp"

#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/lua_functions/lua_value_text.hpp"
#include "dov_azu_support/utf8_check.hpp"
#include "custom_widgets/editor_highlight.hpp"
#include "platform/label_text.hpp"
#include "platform/ui_channel.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Text_Buffer.H>

#include <cstdio>
#include <shared_mutex>

#include "custom_widgets/code_editor.hpp"  // last: they bring in X11 macros
#include "windows/small_windows.hpp"

namespace orvane {

constexpr const char* kGlobalVarValueLog = "orvane::global_var_editor";

namespace {

using dov::db::VarLabelKind;
using dov::db::VarType;

std::string string_at(lua_State* L, int index) {
    std::size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return std::string(text, length);
}

// The value as it reads when its type is not the one its line names.
std::string plain_text(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNIL: return "nil";
        case LUA_TBOOLEAN: return lua_toboolean(L, index) ? "true" : "false";
        case LUA_TNUMBER:
            return lua_isinteger(L, index) ? std::to_string(lua_tointeger(L, index))
                                           : dov::number_text(lua_tonumber(L, index));
        case LUA_TSTRING: {
            std::string text = string_at(L, index);
            return dov::is_valid_utf8(text) ? text : std::string();
        }
        default: {
            std::string text = luaL_tolstring(L, index, nullptr);
            lua_pop(L, 1);
            return text;
        }
    }
}

bool has_type(lua_State* L, int index, VarType type) {
    switch (type) {
        case VarType::String: return lua_type(L, index) == LUA_TSTRING;
        case VarType::Integer: return lua_isinteger(L, index);
        case VarType::Number: return lua_type(L, index) == LUA_TNUMBER && !lua_isinteger(L, index);
        case VarType::Boolean: return lua_type(L, index) == LUA_TBOOLEAN;
        case VarType::Nil: return lua_type(L, index) == LUA_TNIL;
        default: return false;
    }
}

// Pushes the value the name stands for; false, pushing nothing, when it cannot be read.
bool push_named_value(lua_State* L, const std::string& name) {
    if (name.find('[') == std::string::npos) {
        lua_getglobal(L, name.c_str());
        return true;
    }
    const std::string chunk = "return " + name;
    if (luaL_loadbufferx(L, chunk.data(), chunk.size(), "=value", "t") != LUA_OK ||
        lua_pcall(L, 0, 1, 0) != LUA_OK) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// For the keys the shared key handling serves instead.
int ignore_key(int, Fl_Text_Editor*) { return 1; }

// The word around the insert position.
void select_word_at_cursor(Fl_Text_Editor& editor) {
    Fl_Text_Buffer* buffer = editor.buffer();
    const int position = editor.insert_position();
    buffer->select(buffer->word_start(position), buffer->word_end(position));
}

}  // namespace

std::string escaped_string_text(std::string_view text) {
    const std::string valid = dov::utf8_lossy(text);
    std::string out;
    for (std::size_t pos = 0; pos < valid.size();) {
        const std::size_t length = dov::utf8_sequence_length(std::string_view(valid).substr(pos));
        const unsigned char first = static_cast<unsigned char>(valid[pos]);
        char32_t cp = first;
        if (length > 1) {
            cp = first & (0x7f >> length);
            for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(valid[pos + i]) & 0x3f);
        }
        pos += std::max<std::size_t>(length, 1);
        switch (cp) {
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case '\'': out += "\\'"; continue;
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            default: break;
        }
        if (cp >= 0x20 && cp <= 0x7e) {
            out += static_cast<char>(cp);
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
            out += buffer;
        }
    }
    return out;
}

std::optional<std::string> inner_value_text(lua_State* L, const std::string& name, VarType type) {
    if (!lua_checkstack(L, 4) || !push_named_value(L, name)) return std::nullopt;
    std::string text;
    if (type == VarType::Function) {
        text.clear();
    } else if (type == VarType::Table) {
        text = dov::pretty_text(L, -1);
    } else if (!has_type(L, -1, type)) {
        text = plain_text(L, -1);
    } else if (type == VarType::String) {
        text = escaped_string_text(string_at(L, -1));
    } else {
        text = plain_text(L, -1);
    }
    lua_pop(L, 1);
    return text;
}

void GlobalVarEditorState::show_type(std::optional<VarType> type) {
    const VarType shown = type.value_or(VarType::String);
    for (const auto& [radio, radio_type] : type_radios()) radio->value(radio_type == shown ? 1 : 0);
}

void GlobalVarEditorState::replace_editor_text(const std::string& text) {
    if (Fl_Text_Buffer* buffer = ui_->value_editor->buffer()) buffer->text(text.c_str());
}

std::optional<std::string> GlobalVarEditorState::editor_text() const {
    Fl_Text_Buffer* buffer = ui_->value_editor->buffer();
    if (!buffer) return std::nullopt;
    char* raw = buffer->text();
    std::string text(raw);
    free(raw);
    return text;
}

void GlobalVarEditorState::show_inner_value(const std::string& name, std::optional<VarType> type) {
    show_type(type);
    if (!type) return;
    OwnedLuaState state = new_lua_state();
    if (!state) return;
    if (auto text = inner_value_text(state.get(), name, *type)) replace_editor_text(*text);
}

void GlobalVarEditorState::show_selected_var() {
    const GlobalVarsUi& ui = *ui_;
    const int line = ui.var_list->value();
    const char* raw = line > 0 ? ui.var_list->text(line) : nullptr;
    const std::string text = raw ? raw : "";
    ui.var_title_box->copy_label(escape_label(text).c_str());
    const auto label = dov::db::parse_var_label(text);
    const std::string name = label.name.value_or("");
    selected_.reset();

    const auto show_var = [&](const dov::db::GlobalVar& var) {
        show_type(var.var_type);
        replace_editor_text(var.var_value.value_or(""));
    };
    switch (label.kind) {
        case VarLabelKind::User: {
            ui.type_row->activate();
            selected_ = name;
            auto& table = dov::global_var_table();
            std::shared_lock lock(table.mutex);
            if (auto found = table.vars.find(name); found != table.vars.end()) show_var(found->second);
            break;
        }
        case VarLabelKind::New:
            ui.type_row->activate();
            selected_ = name;
            if (auto found = new_vars_.find(name); found != new_vars_.end()) show_var(found->second);
            break;
        case VarLabelKind::App:
        case VarLabelKind::Inner:
            ui.type_row->deactivate();
            show_inner_value(name, label.var_type);
            break;
        case VarLabelKind::Other: break;
    }
    ui.type_row->redraw();
    ui.value_editor->do_callback();
}

void GlobalVarEditorState::restyle_and_store_value() {
    const auto text = editor_text();
    if (!text) return;
    if (highlighting_) {
        restyle_editor(*ui_->value_editor, highlighting_->style, highlighting_->highlighter, highlighting_->config,
                       *text, kGlobalVarValueLog);
    }
    if (selected_) {
        if (auto found = new_vars_.find(*selected_); found != new_vars_.end()) {
            found->second.var_value = *text;
        } else {
            auto& table = dov::global_var_table();
            std::unique_lock lock(table.mutex);
            if (auto saved = table.vars.find(*selected_); saved != table.vars.end()) saved->second.var_value = *text;
        }
    }
    ui_->value_editor->redraw();
}

void GlobalVarEditorState::wire_value_editor() {
    ValueEditor& editor = *ui_->value_editor;
    highlighting_ = attach_lua_highlighting(editor, kGlobalVarValueLog);
    restyle_debouncer = ui_debouncer(std::chrono::milliseconds(30), &GlobalVarEditorState::restyle_and_store_value);
    editor.callback(request_debounced_run, restyle_debouncer.get());

    editor.buffer()->tab_distance(2);
    for (const auto& [key, state] : {std::pair{FL_Tab, 0}, {FL_Tab, FL_SHIFT}, {FL_Enter, 0}, {FL_Enter, FL_SHIFT},
                                     {int{'/'}, FL_ALT}, {int{'b'}, FL_CTRL}, {int{'w'}, FL_CTRL}}) {
        editor.add_key_binding(key, state, ignore_key);
    }
    completion_debouncer_ = make_completion_debouncer(editor, ui_->completion_list);
    editor.set_event_filter([this](Fl_Text_Editor&, int event) { return on_value_editor_event(event); });
    editor.set_event_handler([this](Fl_Text_Editor& e, int event) {
        return event == FL_KEYDOWN && Fl::focus() == &e &&
               code_editor_key_handler(e, *completion_debouncer_, ui_->completion_list);
    });
}

bool GlobalVarEditorState::on_value_editor_event(int event) {
    ValueEditor& editor = *ui_->value_editor;
    if (event == FL_ENTER) {
        ui_->completion_list->hide();
        post_to_ui([editor = weak_from_this()] {
            if (auto alive = editor.lock()) alive->ui().value_editor->take_focus();
        });
        return false;
    }
    if (Fl::focus() != &editor) return false;
    if (event == FL_KEYUP) {
        const int key = Fl::event_key();
        if (Fl::event_state(FL_CTRL)) {
            if (key != 'w') return false;
            select_word_at_cursor(editor);
            return true;
        }
        return (key == FL_Up || key == FL_Down) && popup_shown(ui_->completion_list);
    }
    return false;
}

}  // namespace orvane
