#include "editors/global_var_editor.hpp"

#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/script_runner/lua_machine.hpp"
#include "dov_azu_support/utf8_check.hpp"
#include "platform/runtime.hpp"
#include "platform/ui_channel.hpp"
#include "platform/work_area.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "custom_widgets/code_editor.hpp"  // last: they bring in X11 macros
#include "windows/small_windows.hpp"

namespace orvane {

namespace {

using dov::db::VarType;
using namespace std::chrono_literals;

// A bin with a lid.
constexpr std::string_view kDeleteIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)"
    R"(<path fill="#D9534F" d="M24 6h16l2 4h12v6H10v-6h12zM14 20h36l-3 38H17z"/></svg>)";

std::optional<VarType> inner_type_of(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNIL: return VarType::Nil;
        case LUA_TBOOLEAN: return VarType::Boolean;
        case LUA_TNUMBER: return lua_isinteger(L, index) ? VarType::Integer : VarType::Number;
        case LUA_TSTRING: return VarType::String;
        case LUA_TFUNCTION: return VarType::Function;
        case LUA_TTABLE: return VarType::Table;
        default: return std::nullopt;
    }
}

std::string entry_name(lua_State* L, int key_index, const std::string& prefix) {
    if (lua_type(L, key_index) == LUA_TNUMBER && lua_isinteger(L, key_index)) {
        const std::string key = std::to_string(lua_tointeger(L, key_index));
        return prefix.empty() ? key : prefix + "[" + key + "]";
    }
    if (lua_type(L, key_index) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* raw = lua_tolstring(L, key_index, &length);
        const std::string key = dov::utf8_lossy(std::string_view(raw, length));
        return prefix.empty() ? key : prefix + "[\"" + key + "\"]";
    }
    return "unknown?";
}

bool is_listed_var_type(const std::optional<VarType>& type) {
    return type && *type != VarType::Keyword;
}

void add_app_var_lines(std::vector<std::string>& lines) {
    for (const auto name : app_api_names) lines.push_back(dov::db::app_var_label(VarType::Function).append(name));
}

void add_user_var_lines(std::vector<std::string>& lines) {
    auto& table = dov::global_var_table();
    std::shared_lock lock(table.mutex);
    for (const auto& [name, var] : table.vars) {
        if (is_listed_var_type(var.var_type)) lines.push_back(dov::db::user_var_label(*var.var_type) + name);
    }
}

}  // namespace

OwnedLuaState new_lua_state() {
    OwnedLuaState state(luaL_newstate());
    if (!state) return state;
    lua_pushcfunction(state.get(), dov::open_machine_libraries);
    if (lua_pcall(state.get(), 0, 0, 0) != LUA_OK) state.reset();
    return state;
}

void list_lua_table(std::vector<std::string>& lines, lua_State* L, int index, const std::string& prefix,
                    unsigned depth) {
    if (depth > 2 || !lua_checkstack(L, 4)) return;
    index = lua_absindex(L, index);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const std::string name = entry_name(L, -2, prefix);
        const auto type = inner_type_of(L, -1);
        if (type == VarType::Table) {
            if (name == "_G") {
                lua_pop(L, 1);
                continue;
            }
            list_lua_table(lines, L, -1, name, depth + 1);
        }
        lua_pop(L, 1);
        if (!type) continue;
        std::string line = dov::db::inner_var_label(*type) + name;
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
    }
}

void request_debounced_run(Fl_Widget*, void* debouncer) { static_cast<Debouncer<>*>(debouncer)->call(); }

std::optional<std::string> line_var_name(std::string_view line) {
    const auto first = line.find(' ');
    if (first == std::string_view::npos) return std::nullopt;
    const auto rest = line.substr(first + 1);
    return std::string(rest.substr(0, rest.find(' ')));
}

GlobalVarEditorState::GlobalVarEditorState() : ui_(std::make_unique<GlobalVarsUi>(build_global_vars_window())) {}

GlobalVarEditorState::~GlobalVarEditorState() {
    // The debouncers first: a run in progress still uses the widgets.
    viewer_debouncer.reset();
    restyle_debouncer.reset();
    save_debouncer.reset();
    completion_debouncer_.reset();
    delete ui_->globals_window;
}

std::shared_ptr<GlobalVarEditorState> GlobalVarEditorState::create() {
    std::shared_ptr<GlobalVarEditorState> editor(new GlobalVarEditorState());
    editor->wire();
    return editor;
}

std::unique_ptr<Debouncer<>> GlobalVarEditorState::ui_debouncer(std::chrono::milliseconds period,
                                                          void (GlobalVarEditorState::*run)()) {
    return std::make_unique<Debouncer<>>(runtime().executor(), period, DebounceMode::interval,
                                         [editor = weak_from_this(), run] {
                                             post_to_ui([editor, run] {
                                                 if (auto alive = editor.lock()) (alive.get()->*run)();
                                             });
                                         });
}

void GlobalVarEditorState::set_callback(Fl_Widget& widget, std::function<void()> action) {
    actions_.push_back(std::make_unique<std::function<void()>>(std::move(action)));
    widget.callback([](Fl_Widget*, void* data) { (*static_cast<std::function<void()>*>(data))(); },
                    actions_.back().get());
}

void GlobalVarEditorState::wire() {
    const GlobalVarsUi& ui = *ui_;
    ui.refresh_button->clear_visible_focus();
    ui.add_var_button->clear_visible_focus();

    own_lua_ = new_lua_state();
    set_callback(*ui.refresh_button, [this] { refresh_var_list(); });
    refresh_var_list();

    viewer_debouncer = ui_debouncer(100ms, &GlobalVarEditorState::show_selected_var);
    ui.var_list->callback(request_debounced_run, viewer_debouncer.get());
    ui.var_list->set_event_filter([this](Fl_Multi_Browser&, int event) { return on_var_list_event(event); });

    set_callback(*ui.add_var_button, [this] { open_new_var_dialog(); });

    for (const auto& [radio, type] : type_radios()) radio->callback(on_type_radio, this);

    save_debouncer = ui_debouncer(100ms, &GlobalVarEditorState::save_global_var);
    ui.save_var_button->callback(request_debounced_run, save_debouncer.get());

    wire_value_editor();
}

std::array<std::pair<Fl_Round_Button*, VarType>, 7> GlobalVarEditorState::type_radios() const {
    const GlobalVarsUi& ui = *ui_;
    return {{{ui.type_radio_string, VarType::String},
             {ui.type_radio_integer, VarType::Integer},
             {ui.type_radio_number, VarType::Number},
             {ui.type_radio_boolean, VarType::Boolean},
             {ui.type_radio_table, VarType::Table},
             {ui.type_radio_function, VarType::Function},
             {ui.type_radio_nil, VarType::Nil}}};
}

void GlobalVarEditorState::on_type_radio(Fl_Widget* radio, void* data) {
    auto& editor = *static_cast<GlobalVarEditorState*>(data);
    for (const auto& [button, type] : editor.type_radios()) {
        if (button == radio) editor.set_selected_var_type(type);
    }
}

void GlobalVarEditorState::refresh_var_list() {
    std::vector<std::string> lines;
    if (lua_State* L = own_lua_.get(); L && lua_checkstack(L, 2)) {
        if (lua_getglobal(L, "_G") == LUA_TTABLE) list_lua_table(lines, L, -1, "", 0);
        lua_pop(L, 1);
    }
    add_app_var_lines(lines);
    add_user_var_lines(lines);
    std::stable_sort(lines.begin(), lines.end());
    Fl_Browser& list = *ui_->var_list;
    list.clear();
    for (const auto& line : lines) list.add(line.c_str());
}

void GlobalVarEditorState::show_again() {
    if (!new_vars_.empty()) return;
    Fl_Browser& list = *ui_->var_list;
    const int line = list.value();
    const std::string shown = line > 0 && list.text(line) ? list.text(line) : "";
    refresh_var_list();
    for (int again = 1; again <= list.size(); ++again) {
        if (shown == list.text(again)) {
            list.value(again);
            break;
        }
    }
    // A line that went takes its value with it.
    if (list.value() == 0) replace_editor_text("");
    show_selected_var();
}

std::vector<int> GlobalVarEditorState::selected_lines() const {
    std::vector<int> lines;
    const Fl_Browser& list = *ui_->var_list;
    for (int line = 1; line <= list.size(); ++line) {
        if (list.selected(line)) lines.push_back(line);
    }
    return lines;
}

bool GlobalVarEditorState::on_var_list_event(int event) {
    if (Fl::focus() != ui_->var_list) return false;
    if (event == FL_KEYDOWN && Fl::event_key() == FL_Delete) {
        confirm_delete_global_vars();
        return true;
    }
    if (event == FL_RELEASE && Fl::event_button() == FL_RIGHT_MOUSE) {
        open_delete_menu();
        return true;
    }
    return false;
}

void GlobalVarEditorState::open_delete_menu() {
    const Fl_Browser& list = *ui_->var_list;
    const auto lines = selected_lines();
    const bool any_user_line = std::any_of(lines.begin(), lines.end(), [&](int line) {
        const char* text = list.text(line);
        return text && std::string_view(text).starts_with("(User_");
    });
    if (!any_user_line) return;

    Fl_Menu_Item items[2]{};
    items[0].text = " 删除用户变量(Delete) ";
    set_svg_icon(items[0], std::max(1, FL_NORMAL_SIZE - 2), kDeleteIcon);
    if (items->popup(Fl::event_x(), Fl::event_y())) confirm_delete_global_vars();
}

void open_global_var_editor(GlobalVarEditorRegistry& registry) {
    if (!registry) {
        registry = GlobalVarEditorState::create();
    } else {
        registry->show_again();
    }
    show_in_work_area(*registry->ui().globals_window);
}

GlobalVarEditorRegistry& global_var_editor_registry() {
    // Never destroyed: the editor's window lives until the toolkit goes.
    static auto* registry = new GlobalVarEditorRegistry();
    return *registry;
}

}  // namespace orvane
