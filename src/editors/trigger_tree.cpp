#include "platform/ui_channel.hpp"
#include "platform/label_text.hpp"

#include <FL/Fl.H>

#include <mutex>
#include <shared_mutex>

#include "widgets/ui_utils.hpp"

// The editor headers bring in X11 macros.
#include "editors/trigger_tree.hpp"
#include "editors/editor_icons.hpp"

#include <FL/Fl_Tree.H>  // last: it brings in X11 macros

namespace orvane {

namespace db = dov::db;

namespace {

bool flag_on(const std::optional<std::uint8_t>& flag) { return flag && *flag != 0; }
// A missing record or switch counts as enabled in the tree.
bool shown_enabled(const std::optional<std::uint8_t>& flag) { return !flag || *flag != 0; }

// The tree refuses a node whose label is taken at that place.
Fl_Tree_Item* add_path(Fl_Tree& tree, const std::string& path) {
    if (tree.find_item(path.c_str())) return nullptr;
    return tree.add(path.c_str());
}

Fl_Tree_Item* add_with_icon(Fl_Tree& tree, const std::string& path, int level, bool enabled, int side) {
    Fl_Tree_Item* item = add_path(tree, path);
    if (item) set_tree_item_icon(*item, side, icon::tree_level(level, enabled));
    return item;
}

void set_text(Fl_Text_Display& display, const std::string& text) {
    if (display.buffer()) display.buffer()->text(text.c_str());
}

void set_choice(Fl_Choice& choice, int value) {
    choice.value(value >= 0 && value < choice.size() - 1 ? value : 0);
}

Fl_Color bg_choice_colour(int value) {
    constexpr Fl_Color colours[] = {53, 56, 88, 63, 95, 216, 248, 223, 255};
    return value >= 1 && value <= 8 ? colours[value] : Fl_Color(53);
}

const db::TriggerItem* tree_trigger_at(const db::VersionPackage& package, std::uint64_t set, std::uint64_t trigger) {
    if (set >= package.trigger_sets.size()) return nullptr;
    const auto& triggers = package.trigger_sets[set].triggers;
    return trigger < triggers.size() ? &triggers[trigger] : nullptr;
}

void clear_expression_controls(const TriggerEditorUi& ui) {
    set_text(*ui.expr_editor, "");
    ui.enhanced_check->value(0);
    ui.captures_check->value(0);
    set_text(*ui.expr_sample_editor, "");
    set_text(*ui.expr_result_display, "");
    set_choice(*ui.fg_choice, 0);
    set_choice(*ui.bg_choice, 0);
    ui.bg_choice->color(53);
    set_choice(*ui.size_choice, 0);
    for (Fl_Check_Button* b : {ui.strong_check, ui.blink_check, ui.underline_check, ui.effect_fg_check, ui.effect_bg_check,
                               ui.effect_size_check, ui.effect_strong_check, ui.effect_blink_check, ui.effect_underline_check}) {
        b->value(0);
    }
}

void load_expression(const TriggerEditorUi& ui, const db::TriggerItem& item, std::uint64_t index) {
    const auto& e = item.expressions[index];
    set_text(*ui.expr_editor, e.expr.value_or(""));
    ui.enhanced_check->value(e.enhanced && *e.enhanced == 1);
    ui.captures_check->value(flag_on(e.require_captures));
    set_text(*ui.expr_sample_editor, e.test_sample.value_or(""));
    auto result = item.expr_errors.find(index);
    set_text(*ui.expr_result_display, result == item.expr_errors.end() ? "" : result->second);
    set_choice(*ui.fg_choice, e.color.value_or(0));
    const int bg = e.bg_color.value_or(0);
    set_choice(*ui.bg_choice, bg);
    ui.bg_choice->color(bg_choice_colour(bg));
    set_choice(*ui.size_choice, e.size.value_or(0));
    ui.strong_check->value(flag_on(e.strong));
    ui.blink_check->value(flag_on(e.blink));
    ui.underline_check->value(flag_on(e.underline));
    const std::uint8_t effects = e.effects.value_or(0);
    Fl_Check_Button* bits[] = {ui.effect_fg_check, ui.effect_bg_check, ui.effect_size_check,
                               ui.effect_strong_check, ui.effect_blink_check, ui.effect_underline_check};
    for (int bit = 0; bit < 6; ++bit) bits[bit]->value((effects >> bit) & 1);
}

void fill_regex_list(const TriggerEditorUi& ui, const db::TriggerItem& item) {
    Fl_Browser& list = *ui.test_expr_browser;
    list.clear();
    const int side = list.labelsize();
    for (const auto& e : item.expressions) {
        list.add((e.expr_name.value_or("") + " => " + e.expr.value_or("")).c_str());
        // Unlike the tree, a missing switch shows as disabled here.
        list.icon(list.size(), svg_icon_image(icon::tree_level(3, e.enable && *e.enable == 1), side, side));
    }
}

void load_trigger(const TriggerEditorUi& ui, const db::TriggerItem& item) {
    ui.combine_choice->value(0);
    if (!item.info) return;
    const auto& info = *item.info;
    set_choice(*ui.combine_choice, info.result_combine_type.value_or(0));
    ui.after_decoded_check->value(flag_on(info.after_decoded));
    set_text(*ui.action_editor, info.action.value_or(""));
    set_text(*ui.fail_action_editor, info.fail_action.value_or(""));
    set_text(*ui.test_sample_editor, info.integration_sample.value_or(""));
}

}  // namespace

int tree_depth(const Fl_Tree_Item* item) { return item ? item->depth() : 0; }

std::string tree_path_text(const std::vector<std::string>& path) {
    std::string text;
    for (const auto& label : path) text += (text.empty() ? "" : "/") + label;
    return text;
}

std::optional<std::size_t> find_set_index(const db::VersionPackage& package, std::string_view name) {
    for (std::size_t i = 0; i < package.trigger_sets.size(); ++i) {
        if (package.trigger_sets[i].set_name == name) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> find_trigger_index(const db::TriggerSetItem& set, std::string_view name) {
    for (std::size_t i = 0; i < set.triggers.size(); ++i) {
        const auto& info = set.triggers[i].info;
        if (info && info->trg_name == name) return i;
    }
    return std::nullopt;
}

NodeIndices find_node_indices(const db::VersionPackage& package, std::string_view set_name,
                              std::optional<std::string_view> trigger_name,
                              std::optional<std::string_view> expression_name) {
    NodeIndices found;
    found.set = find_set_index(package, set_name);
    if (!found.set || !trigger_name) return found;
    const auto& triggers = package.trigger_sets[*found.set].triggers;
    for (std::size_t i = 0; i < triggers.size() && !found.trigger; ++i) {
        if (triggers[i].name == *trigger_name) found.trigger = i;
    }
    if (!found.trigger || !expression_name) return found;
    const auto& expressions = triggers[*found.trigger].expressions;
    for (std::size_t i = 0; i < expressions.size() && !found.expression; ++i) {
        if (expressions[i].expr_name == *expression_name) found.expression = i;
    }
    return found;
}

void rebuild_trigger_tree(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    Fl_Tree& tree = *ui.trigger_tree;
    // The toolkit's clear() deletes the root as well, and a tree without a root takes no click
    // and no key: an account without a set could never make its first one.
    tree.clear_children(tree.root());
    const int side = tree.item_labelsize();
    {
        std::shared_lock lock(state.working_copy->mutex);
        for (const auto& set : state.working_copy->package.trigger_sets) {
            Fl_Tree_Item* set_node = add_with_icon(tree, set.set_name, 1, !set.set || shown_enabled(set.set->enable), side);
            if (!set_node) continue;
            for (const auto& trigger : set.triggers) {
                const std::string trigger_path = set.set_name + "/" + trigger.name;
                Fl_Tree_Item* trigger_node = add_with_icon(tree, trigger_path, 2,
                                                           !trigger.info || shown_enabled(trigger.info->enable), side);
                if (!trigger_node) continue;
                for (const auto& e : trigger.expressions) {
                    if (e.expr_name) add_with_icon(tree, trigger_path + "/" + *e.expr_name, 3, shown_enabled(e.enable), side);
                }
                trigger_node->close();
            }
            set_node->close();
        }
    }
    update_trigger_totals(ui);
    ui.status_line->copy_label("");
    state.selected_set->store(false);
    state.selected_trigger->store(false);
    state.selected_expression->store(false);
    show_selected_node(0, state);
    tree.redraw();
}

std::string trigger_totals_text(Fl_Tree& tree) {
    const Fl_Tree_Item* root = tree.root();
    if (!root) return "";
    int sets = root->children(), triggers = 0, expressions = 0;
    for (int s = 0; s < sets; ++s) {
        const Fl_Tree_Item* set = root->child(s);
        triggers += set->children();
        for (int t = 0; t < set->children(); ++t) expressions += set->child(t)->children();
    }
    std::string text = "总计:" + std::to_string(sets) + "个集合," + std::to_string(triggers) + "个触发器," +
                       std::to_string(expressions) + "个表达式";
    const Fl_Tree_Item* first = tree.first_selected_item();
    if (first && first->depth() == 1) {
        int below = 0;
        for (int t = 0; t < first->children(); ++t) below += first->child(t)->children();
        text += "\n当前:" + std::to_string(first->children()) + "个触发器," + std::to_string(below) + "个表达式";
    } else if (first && first->depth() == 2) {
        text += "\n当前:" + std::to_string(first->children()) + "个表达式";
    }
    return text;
}

void update_trigger_totals(const TriggerEditorUi& ui) {
    if (!ui.trigger_tree->root()) return;
    ui.tree_status->copy_label(trigger_totals_text(*ui.trigger_tree).c_str());
    ui.tree_status->redraw();
}

void on_trigger_tree_changed(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    const Fl_Tree_Item* first = ui.trigger_tree->first_selected_item();
    const int depth = tree_depth(first);
    if (depth == 3) ui.main_tabs->value(ui.expression_tab);
    if (depth == 2) ui.main_tabs->value(ui.config_tab);
}

void on_tree_selection(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    Fl_Tree_Item* first = ui.trigger_tree->first_selected_item();
    if (!first) {
        ui.status_line->copy_label("");
        state.selected_set->store(false);
        state.selected_trigger->store(false);
        state.selected_expression->store(false);
        show_selected_node(0, state);
        return;
    }
    const std::vector<std::string> path = tree_item_path(first);
    std::string shown;
    for (const auto& label : path) shown += (shown.empty() ? "" : " > ") + label;
    ui.status_line->copy_label(escape_label(shown).c_str());
    const int depth = first->depth();
    state.selected_set->store(depth >= 1);
    state.selected_trigger->store(depth >= 2);
    state.selected_expression->store(depth >= 3);
    NodeIndices found;
    {
        std::shared_lock lock(state.working_copy->mutex);
        const auto& package = state.working_copy->package;
        if (depth >= 3 && path.size() >= 3) found = find_node_indices(package, path[0], path[1], path[2]);
        else if (depth == 2 && path.size() >= 2) found = find_node_indices(package, path[0], path[1]);
        else if (depth == 1 && !path.empty()) found.set = find_set_index(package, path[0]);
    }
    if (found.set) state.current_set_index->store(*found.set);
    if (found.trigger) state.current_trigger_index->store(*found.trigger);
    if (found.expression) state.current_expression_index->store(*found.expression);
    show_selected_node(depth, state);
}

void refresh_after_tree_selection(const TriggerEditorState& state) {
    flush_staged_texts(state);
    on_tree_selection(state);
    update_trigger_totals(*state.ui);
}

void show_selected_node(int depth, const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    if (depth <= 1) {
        ui.combine_choice->value(0);
        ui.after_decoded_check->value(0);
        set_text(*ui.action_editor, "");
        set_text(*ui.fail_action_editor, "");
        set_text(*ui.test_sample_editor, "");
        set_text(*ui.merge_result_display, "");
        ui.test_expr_browser->clear();
        clear_expression_controls(ui);
    } else {
        std::shared_lock lock(state.working_copy->mutex);
        const db::TriggerItem* item = tree_trigger_at(state.working_copy->package, state.current_set_index->load(),
                                                 state.current_trigger_index->load());
        if (depth == 2) clear_expression_controls(ui);
        if (item) {
            load_trigger(ui, *item);
            fill_regex_list(ui, *item);
            const std::uint64_t e = state.current_expression_index->load();
            if (depth == 3 && e < item->expressions.size()) load_expression(ui, *item, e);
        }
    }
    ui.main_tabs->redraw();
}

void set_descendant_icons(Fl_Tree_Item& node, bool enabled, int level) {
    for (int i = 0; i < node.children(); ++i) {
        Fl_Tree_Item& child = *node.child(i);
        set_tree_item_icon(child, child.labelsize(), icon::tree_level(level, enabled));
        if (child.has_children()) set_descendant_icons(child, enabled, level + 1);
    }
}

void refresh_test_expr_list(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    if (ui.main_tabs->value() != ui.test_tab || !state.selected_trigger->load()) return;
    std::shared_lock lock(state.working_copy->mutex);
    const db::TriggerItem* item = tree_trigger_at(state.working_copy->package, state.current_set_index->load(),
                                             state.current_trigger_index->load());
    if (item) fill_regex_list(ui, *item);
}

void on_action_page_changed(const TriggerEditorState& state) {
    const TriggerEditorUi& ui = *state.ui;
    state.failure_action_shown->store(ui.action_tabs->value() != ui.success_tab);
}

}  // namespace orvane
