#include "dov_azu_support/lua_functions/global_vars_table.hpp"
#include "dov_azu_support/script_runner/control_message.hpp"
#include "fltk_simple_widgets/float_input.hpp"
#include "platform/log.hpp"
#include "platform/record_id.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Button.H>
#include <FL/Fl_Menu_Item.H>

#include <charconv>
#include <memory>
#include <string_view>
#include <chrono>
#include <mutex>
#include <shared_mutex>

#include "widgets/confirm.hpp"
#include "widgets/notice.hpp"
#include "widgets/ui_utils.hpp"

// The editor headers bring in X11 macros.
#include "editors/trigger_tree_edit.hpp"
#include "editors/editor_icons.hpp"
#include "editors/editor_throttle.hpp"
#include "editors/trigger_tree.hpp"
#include "custom_widgets/code_editor.hpp"

#include <FL/Fl_Tree.H>  // last: it brings in X11 macros

namespace orvane {

namespace db = dov::db;
namespace control = dov::control;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTriggerTreeEditLog = "orvane::trigger_editor";
constexpr int kMaxChildren = 255;

Fl_Tree& tree_of(const TriggerEditorState& state) { return *state.ui->trigger_tree; }

std::vector<Fl_Tree_Item*> selected_items(Fl_Tree& tree) {
    std::vector<Fl_Tree_Item*> items;
    for (Fl_Tree_Item* i = tree.first_selected_item(); i; i = tree.next_selected_item(i)) items.push_back(i);
    return items;
}

std::string label_of(const Fl_Tree_Item& item) { return item.label() ? item.label() : ""; }

// The record id behind a node; none for a node whose record has none.
std::optional<TreeNodeKey> key_of(const TriggerEditorState& state, const Fl_Tree_Item& item) {
    const std::vector<std::string> path = tree_item_path(&item);
    const int depth = static_cast<int>(path.size());
    std::shared_lock lock(state.working_copy->mutex);
    const auto& sets = state.working_copy->package.trigger_sets;
    const NodeIndices found = find_node_indices(state.working_copy->package, path.empty() ? "" : path[0],
                                                depth >= 2 ? std::optional<std::string_view>(path[1]) : std::nullopt,
                                                depth >= 3 ? std::optional<std::string_view>(path[2]) : std::nullopt);
    std::optional<std::int64_t> id;
    if (depth == 1 && found.set && sets[*found.set].set) id = sets[*found.set].set->id;
    if (depth == 2 && found.trigger) {
        const auto& trigger = sets[*found.set].triggers[*found.trigger];
        if (trigger.info) id = trigger.info->id;
    }
    if (depth == 3 && found.expression) id = sets[*found.set].triggers[*found.trigger].expressions[*found.expression].id;
    if (!id) return std::nullopt;
    return TreeNodeKey{depth, *id};
}

// The node of the record with that id as the tree shows it now; none when it is gone.
Fl_Tree_Item* node_of(const TriggerEditorState& state, const TreeNodeKey& key) {
    std::vector<std::string> path;
    {
        std::shared_lock lock(state.working_copy->mutex);
        for (const auto& set : state.working_copy->package.trigger_sets) {
            if (key.depth == 1 && set.set && set.set->id == key.id) path = {set.set_name};
            for (const auto& trigger : set.triggers) {
                if (key.depth == 2 && trigger.info && trigger.info->id == key.id) path = {set.set_name, trigger.name};
                for (const auto& e : trigger.expressions) {
                    if (key.depth == 3 && e.id == key.id && e.expr_name) path = {set.set_name, trigger.name, *e.expr_name};
                }
            }
        }
    }
    if (path.empty()) return nullptr;
    return tree_of(state).find_item(tree_path_text(path).c_str());
}

// The root has no record: it is kept as depth 0.
std::optional<TreeNodeKey> dialog_key(const TriggerEditorState& state, const Fl_Tree_Item& item) {
    if (item.depth() == 0) return TreeNodeKey{0, 0};
    return key_of(state, item);
}

Fl_Tree_Item* dialog_node(const TriggerEditorState& state, const TreeNodeKey& key) {
    return key.depth == 0 ? tree_of(state).root() : node_of(state, key);
}

void warn(const TriggerEditorState& state, std::string text) {
    show_notice(std::move(text), NoticeKind::Warning, state.ui->window);
}

db::TriggerSetItem* set_named(db::VersionPackage& package, std::string_view name) {
    for (auto& set : package.trigger_sets) {
        if (set.set_name == name) return &set;
    }
    return nullptr;
}

db::TriggerItem* trigger_with_record_named(db::TriggerSetItem& set, std::string_view name) {
    for (auto& trigger : set.triggers) {
        if (trigger.info && trigger.info->trg_name == name) return &trigger;
    }
    return nullptr;
}

std::uint8_t switch_value(bool on) { return on ? 1 : 0; }

void send(dov::ControlMessage message) { (void)dov::send_control_message(std::move(message)); }

void enable_expressions(std::uint64_t tab_id, const std::string& set_name, db::TriggerItem& trigger, bool on) {
    for (auto& e : trigger.expressions) {
        e.enable = switch_value(on);
        send(control::ToggleSingleTriggerExpression{tab_id, set_name, trigger.name, e.expr_name.value_or(""), on});
    }
}

void enable_in_copy(const TriggerEditorState& state, int depth, const std::string& label,
                    const std::vector<std::string>& path, bool on, bool whole) {
    const std::uint64_t tab_id = state.tab->tab_id;
    std::unique_lock lock(state.working_copy->mutex);
    auto& package = state.working_copy->package;
    if (depth == 1) {
        db::TriggerSetItem* set = set_named(package, label);
        if (!set) return;
        if (set->set) set->set->enable = switch_value(on);
        send(control::ToggleSingleTriggerSet{tab_id, label, on});
        for (auto& trigger : set->triggers) {
            if (whole) {
                // The engine keeps a switch per trigger too: it hears of each one.
                if (trigger.info) trigger.info->enable = switch_value(on);
                send(control::ToggleSingleTrigger{tab_id, label, trigger.name, on});
                enable_expressions(tab_id, label, trigger, on);
            }
            trigger.changed = true;
        }
    } else if (depth == 2 && !path.empty()) {
        db::TriggerSetItem* set = set_named(package, path[0]);
        db::TriggerItem* trigger = set ? trigger_with_record_named(*set, label) : nullptr;
        if (!trigger) return;
        send(control::ToggleSingleTrigger{tab_id, path[0], label, on});
        trigger->info->enable = switch_value(on);
        if (whole) enable_expressions(tab_id, path[0], *trigger, on);
        trigger->changed = true;
    } else if (depth == 3 && path.size() >= 2) {
        db::TriggerSetItem* set = set_named(package, path[0]);
        db::TriggerItem* trigger = set ? trigger_with_record_named(*set, path[1]) : nullptr;
        if (!trigger) return;
        for (auto& e : trigger->expressions) {
            if (e.expr_name != label) continue;
            e.enable = switch_value(on);
            send(control::ToggleSingleTriggerExpression{tab_id, path[0], path[1], label, on});
        }
        trigger->changed = true;
    }
}

// A node with a fresh record under `target`; the record side is done by the caller.
Fl_Tree_Item* add_pasted_node(Fl_Tree& tree, Fl_Tree_Item& target, const std::string& name, int level) {
    std::vector<std::string> path = tree_item_path(&target);
    path.push_back(name);
    const std::string text = tree_path_text(path);
    if (tree.find_item(text.c_str())) return nullptr;
    Fl_Tree_Item* item = tree.add(text.c_str());
    if (item) set_pasted_item_icon(target.depth() == 0 ? *item : target, *item, icon::tree_level(level, false));
    return item;
}

void paste_entry(const TriggerEditorState& state, Fl_Tree_Item& entry, Fl_Tree_Item& target, bool move);

void paste_children(const TriggerEditorState& state, Fl_Tree_Item& entry, Fl_Tree_Item& copy) {
    for (int i = 0; i < entry.children(); ++i) paste_entry(state, *entry.child(i), copy, false);
}

// Makes the copy of `entry` below `target`; false when nothing was added.
Fl_Tree_Item* copy_below(const TriggerEditorState& state, Fl_Tree_Item& entry, Fl_Tree_Item& target) {
    Fl_Tree& tree = tree_of(state);
    const std::int64_t a_id = state.tab->account_id;
    const std::size_t n = static_cast<std::size_t>(target.children());
    const std::string name = unique_child_name(tree, tree_path_text(tree_item_path(&target)), label_of(entry));
    const int depth = target.depth();
    const std::vector<std::string> entry_path = tree_item_path(&entry);
    const std::vector<std::string> target_path = tree_item_path(&target);
    if (depth == 0) {
        Fl_Tree_Item* made = add_pasted_node(tree, target, name, 1);
        if (!made) return nullptr;
        db::TriggerSetItem set;
        set.a_id = a_id;
        set.set = db::new_trigger_set(a_id, name, static_cast<std::uint8_t>(n), 0, 0);
        set.set_name = name;
        set.set_order = static_cast<std::uint8_t>(n);
        {
            std::unique_lock lock(state.working_copy->mutex);
            state.working_copy->package.trigger_sets.push_back(std::move(set));
        }
        paste_children(state, entry, *made);
        return made;
    }
    if (depth == 1 && entry_path.size() >= 2) {
        std::optional<db::TriggerItem> source;
        {
            std::shared_lock lock(state.working_copy->mutex);
            auto found = find_node_indices(state.working_copy->package, entry_path[0], entry_path[1]);
            if (found.trigger) source = state.working_copy->package.trigger_sets[*found.set].triggers[*found.trigger];
        }
        if (!source) return nullptr;
        Fl_Tree_Item* made = add_pasted_node(tree, target, name, 2);
        if (!made) return nullptr;
        {
            std::unique_lock lock(state.working_copy->mutex);
            db::TriggerSetItem* set = set_named(state.working_copy->package, target_path[0]);
            if (!set) return made;
            std::optional<std::int64_t> s_id = set->set ? set->set->id : std::nullopt;
            set->triggers.push_back(db::copy_trigger_item(*source, a_id, s_id, name, static_cast<std::uint8_t>(n)));
        }
        paste_children(state, entry, *made);
        return made;
    }
    if (depth == 2 && entry_path.size() >= 3) {
        std::optional<db::TriggerExpressionEntity> source;
        {
            std::shared_lock lock(state.working_copy->mutex);
            auto found = find_node_indices(state.working_copy->package, entry_path[0], entry_path[1], entry_path[2]);
            if (found.expression) {
                source = state.working_copy->package.trigger_sets[*found.set].triggers[*found.trigger].expressions[*found.expression];
            }
        }
        if (!source) return nullptr;
        Fl_Tree_Item* made = add_pasted_node(tree, target, name, 3);
        if (!made) return nullptr;
        std::unique_lock lock(state.working_copy->mutex);
        auto found = find_node_indices(state.working_copy->package, target_path[0], target_path[1]);
        if (!found.trigger) return made;
        auto& trigger = state.working_copy->package.trigger_sets[*found.set].triggers[*found.trigger];
        trigger.expressions.push_back(
            db::copy_trigger_expression(*source, a_id, trigger.trg_id, static_cast<std::uint8_t>(n), name));
        trigger.changed = true;
        return made;
    }
    return nullptr;
}

// `move`: the entry was cut, and goes once its copy stands.
void paste_entry(const TriggerEditorState& state, Fl_Tree_Item& entry, Fl_Tree_Item& target, bool move) {
    const int d_e = entry.depth(), d_t = target.depth();
    if (d_e == d_t) {
        if (Fl_Tree_Item* parent = target.parent()) paste_entry(state, entry, *parent, move);
        return;
    }
    if (d_e != d_t + 1 || target.children() >= kMaxChildren) return;
    // The source's place is read before the copy may change the tree.
    const std::string label = label_of(entry);
    const std::vector<std::string> path = tree_item_path(&entry);
    Fl_Tree_Item* made = copy_below(state, entry, target);
    if (!made) return;
    made->close();
    if (move) delete_selected_trigger_nodes(state, entry, d_e, label, path);
    flash_tree_item(*made, tree_of(state));
}

std::vector<std::string> child_labels(const Fl_Tree_Item& item) {
    std::vector<std::string> labels;
    for (int i = 0; i < item.children(); ++i) labels.push_back(label_of(*item.child(i)));
    return labels;
}

bool name_accepted(const std::string& text, const std::vector<std::string>& siblings) {
    // Full-width and the other Unicode spaces are as blank as ASCII ones.
    if (dov::white_space_trimmed(text).empty()) return false;
    for (const auto& sibling : siblings) {
        if (sibling == text) return false;
    }
    return true;
}

void select_new_node(Fl_Tree& tree, Fl_Tree_Item& item) {
    reselect_tree_path_later(tree, tree_path_text(tree_item_path(&item)), &item);
}

}  // namespace

void set_selected_nodes_enabled(const TriggerEditorState& state, bool enable, bool whole) {
    Fl_Tree& tree = tree_of(state);
    for (Fl_Tree_Item* node : selected_items(tree)) {
        const int depth = node->depth();
        set_tree_item_icon(*node, node->labelsize(), icon::tree_level(depth, enable));
        if (depth == 3 || !whole) {
            tree.redraw();
        } else {
            set_descendant_icons(*node, enable, depth + 1);
            tree.redraw();
        }
        enable_in_copy(state, depth, label_of(*node), tree_item_path(node), enable, whole);
    }
}

void confirm_delete_selected_nodes(const TriggerEditorState& state) {
    Fl_Tree& tree = tree_of(state);
    std::vector<TreeNodeKey> chosen;
    for (Fl_Tree_Item* node : selected_items(tree)) {
        if (auto key = key_of(state, *node)) chosen.push_back(*key);
    }
    if (chosen.empty() || !tree.window()) return;
    confirm_with_enter("确定要删除选中的目标？", tree.window(), [state, chosen](bool confirmed) {
        if (!confirmed) return;
        for (const TreeNodeKey& key : chosen) {
            Fl_Tree_Item* node = node_of(state, key);
            if (!node) continue;
            delete_selected_trigger_nodes(state, *node, node->depth(), label_of(*node), tree_item_path(node));
        }
        update_trigger_totals(*state.ui);
    });
}

void delete_selected_trigger_nodes(const TriggerEditorState& state, Fl_Tree_Item& node, int depth, const std::string& label,
                                   const std::vector<std::string>& path) {
    Fl_Tree_Item* parent = node.parent();
    if (!parent) return;
    if (parent->remove_child(&node) != 0) {
        log::get(kTriggerTreeEditLog)->error("删除触发器列表节点失败: {}", "节点不在其上级节点中");
        return;
    }
    tree_of(state).redraw();
    std::unique_lock lock(state.working_copy->mutex);
    auto& sets = state.working_copy->package.trigger_sets;
    if (depth == 1) {
        std::erase_if(sets, [&](const db::TriggerSetItem& set) { return set.set_name == label; });
    } else if (depth == 2 && !path.empty()) {
        for (auto& set : sets) {
            if (set.set_name == path[0]) std::erase_if(set.triggers, [&](const db::TriggerItem& t) { return t.name == label; });
        }
    } else if (depth == 3 && path.size() >= 2) {
        for (auto& set : sets) {
            if (set.set_name != path[0]) continue;
            for (auto& trigger : set.triggers) {
                if (trigger.name != path[1]) continue;
                std::erase_if(trigger.expressions, [&](const db::TriggerExpressionEntity& e) { return e.expr_name == label; });
                trigger.changed = true;
            }
        }
    }
}

namespace {

void fill_clipboard(const TriggerEditorState& state, bool cut) {
    std::vector<Fl_Tree_Item*> chosen = selected_items(tree_of(state));
    if (chosen.empty()) return;
    ClipboardNodes content{{}, cut};
    for (Fl_Tree_Item* node : chosen) {
        if (auto key = key_of(state, *node)) content.nodes.push_back(*key);
        if (cut) node->labelfgcolor(50);
    }
    {
        std::unique_lock lock(state.node_clipboard->first);
        state.node_clipboard->second = std::move(content);
    }
    tree_of(state).redraw();
}

}  // namespace

void copy_selected_nodes(const TriggerEditorState& state) { fill_clipboard(state, false); }
void cut_selected_nodes(const TriggerEditorState& state) { fill_clipboard(state, true); }

void paste_nodes(const TriggerEditorState& state) {
    ClipboardNodes content;
    {
        std::shared_lock lock(state.node_clipboard->first);
        content = state.node_clipboard->second;
    }
    Fl_Tree& tree = tree_of(state);
    Fl_Tree_Item* target = tree.first_selected_item();
    if (!target) target = tree.root();
    const std::optional<TreeNodeKey> target_key = target ? dialog_key(state, *target) : std::nullopt;
    for (const TreeNodeKey& key : content.nodes) {
        // Each paste may change the tree: both ends are looked up again.
        Fl_Tree_Item* entry = node_of(state, key);
        Fl_Tree_Item* into = target_key ? dialog_node(state, *target_key) : nullptr;
        if (entry && into) paste_entry(state, *entry, *into, content.cut);
    }
    update_trigger_totals(*state.ui);
}

void expand_tree_items(const std::vector<Fl_Tree_Item*>& items) {
    for (Fl_Tree_Item* item : items) {
        item->open();
        std::vector<Fl_Tree_Item*> children;
        for (int i = 0; i < item->children(); ++i) children.push_back(item->child(i));
        expand_tree_items(children);
    }
}

void collapse_tree_items(const std::vector<Fl_Tree_Item*>& items) {
    for (Fl_Tree_Item* item : items) {
        if (!item->is_root()) item->close();
        std::vector<Fl_Tree_Item*> children;
        for (int i = 0; i < item->children(); ++i) children.push_back(item->child(i));
        collapse_tree_items(children);
    }
}

std::uint64_t expression_number_base(const std::vector<std::string>& names) {
    std::uint64_t n = names.size();
    if (names.empty()) return n;
    std::string_view last = names.back();
    if (!last.empty() && last.front() == '+') last.remove_prefix(1);
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(last.data(), last.data() + last.size(), number);
    if (!last.empty() && error == std::errc() && end == last.data() + last.size() && number != 4294967295u) n = number;
    return n;
}

void ask_new_trigger_set(const TriggerEditorState& state) {
    Fl_Tree& tree = tree_of(state);
    const std::size_t count = tree.root() ? static_cast<std::size_t>(tree.root()->children()) : 0;
    if (count > 254) {
        warn(state, "当前版本最多支持 255 个集合！");
        return;
    }
    fsw::show_float_input(-30, 35, std::nullopt, std::nullopt, "新增集合->请输入集合名称:", "",
                          [state, count](std::string text) { on_new_trigger_set_name(state, text, count); }, &tree);
}

void ask_new_trigger(const TriggerEditorState& state) {
    Fl_Tree& tree = tree_of(state);
    Fl_Tree_Item* set_node = tree.first_selected_item();
    if (!set_node) return;
    const std::size_t count = static_cast<std::size_t>(set_node->children());
    if (count > 254) {
        warn(state, "每个集合最多允许包含 255 个触发器！");
        return;
    }
    const auto key = dialog_key(state, *set_node);
    if (!key) return;
    fsw::show_float_input(-30, 35, std::nullopt, std::nullopt, "新增触发器->请输入触发器名称:", "",
                          [state, key = *key, count](std::string text) {
                              if (Fl_Tree_Item* node = dialog_node(state, key)) on_new_trigger_name(state, *node, text, count);
                          },
                          &tree);
}

void ask_new_expression(const TriggerEditorState& state) {
    Fl_Tree& tree = tree_of(state);
    Fl_Tree_Item* target = tree.first_selected_item();
    if (!target) return;
    if (target->depth() == 3) target = target->parent();
    if (target->children() > 254) {
        warn(state, "每个触发器最多允许包含 255 个表达式！");
        return;
    }
    const std::uint64_t n = expression_number_base(child_labels(*target));
    const auto key = dialog_key(state, *target);
    if (!key) return;
    fsw::show_float_input(-30, 35, std::nullopt, std::nullopt, "新增表达式->使用自动序号，或自定义表达式名称:",
                          std::to_string(n + 1),
                          [state, key = *key, n](std::string text) {
                              if (Fl_Tree_Item* node = dialog_node(state, key)) on_new_expression_name(state, *node, text, n);
                          },
                          &tree);
}

void ask_rename_trigger_node(const TriggerEditorState& state) {
    Fl_Tree& tree = tree_of(state);
    Fl_Tree_Item* node = tree.first_selected_item();
    if (!node) return;
    constexpr const char* titles[] = {"", "重命名集合->请输入新的集合名称:", "重命名触发器->请输入新的触发器名称:",
                                      "重命名表达式->请输入新的表达式名称:"};
    const int depth = node->depth();
    const auto key = dialog_key(state, *node);
    if (!key) return;
    fsw::show_float_input(-30, 35, std::nullopt, std::nullopt, depth >= 1 && depth <= 3 ? titles[depth] : "",
                          label_of(*node),
                          [state, key = *key](std::string text) {
                              if (Fl_Tree_Item* found = dialog_node(state, key)) on_rename_trigger_node(state, *found, text);
                          },
                          &tree);
}

void on_new_trigger_set_name(const TriggerEditorState& state, const std::string& text, std::size_t count) {
    Fl_Tree& tree = tree_of(state);
    if (!tree.root() || !name_accepted(text, child_labels(*tree.root()))) {
        warn(state, "集合名不能为空，也不能重复！");
        return;
    }
    if (tree.find_item(text.c_str())) return;
    Fl_Tree_Item* node = tree.add(text.c_str());
    if (!node) return;
    set_tree_item_icon(*node, tree.item_labelsize(), icon::tree_level(1, false));
    const std::int64_t a_id = state.tab->account_id;
    db::TriggerSetItem set;
    set.a_id = a_id;
    set.set = db::new_trigger_set(a_id, text, static_cast<std::uint8_t>(count), 0, 0);
    set.set_name = text;
    set.set_order = static_cast<std::uint8_t>(count);
    {
        std::unique_lock lock(state.working_copy->mutex);
        state.working_copy->package.trigger_sets.push_back(std::move(set));
    }
    toggle_tree_item_later(tree, node);
    update_trigger_totals(*state.ui);
}

void on_new_trigger_name(const TriggerEditorState& state, Fl_Tree_Item& set_node, const std::string& text,
                         std::size_t count) {
    Fl_Tree& tree = tree_of(state);
    if (!name_accepted(text, child_labels(set_node))) {
        warn(state, "触发器名不能为空，也不能重复！");
        return;
    }
    const std::string set_label = label_of(set_node);
    const std::string path = tree_path_text({set_label, text});
    if (tree.find_item(path.c_str())) return;
    Fl_Tree_Item* node = tree.add(path.c_str());
    if (!node) return;
    set_tree_item_icon(*node, tree.item_labelsize(), icon::tree_level(2, false));
    std::size_t position = 0;
    for (int i = 0; i < tree.root()->children(); ++i) {
        if (label_of(*tree.root()->child(i)) == set_label) {
            position = static_cast<std::size_t>(i);
            break;
        }
    }
    {
        std::unique_lock lock(state.working_copy->mutex);
        auto& sets = state.working_copy->package.trigger_sets;
        if (position < sets.size() && sets[position].set) {
            const std::int64_t a_id = state.tab->account_id;
            auto& set = sets[position];
            auto info = db::new_trigger_info(a_id, set.set->id, text, static_cast<std::uint8_t>(count), 0, "", 0);
            info.fail_action = "";
            info.integration_sample = "";
            info.after_decoded = 0;
            db::TriggerItem item = db::new_trigger_item(a_id, info.id, set.set->id, text);
            item.info = std::move(info);
            set.triggers.push_back(std::move(item));
        }
    }
    select_new_node(tree, *node);
    update_trigger_totals(*state.ui);
}

void on_new_expression_name(const TriggerEditorState& state, Fl_Tree_Item& trigger_node, const std::string& text,
                            std::uint64_t number) {
    Fl_Tree& tree = tree_of(state);
    if (!name_accepted(text, child_labels(trigger_node))) {
        warn(state, "表达式名不能为空，也不能重复！");
        return;
    }
    std::vector<std::string> path = tree_item_path(&trigger_node);
    path.push_back(text);
    const std::string text_path = tree_path_text(path);
    if (tree.find_item(text_path.c_str())) return;
    Fl_Tree_Item* node = tree.add(text_path.c_str());
    if (!node) return;
    set_tree_item_icon(*node, tree.item_labelsize(), icon::tree_level(3, false));
    if (path.size() >= 3) {
        std::unique_lock lock(state.working_copy->mutex);
        db::TriggerSetItem* set = set_named(state.working_copy->package, path[0]);
        db::TriggerItem* trigger = set ? trigger_with_record_named(*set, path[1]) : nullptr;
        if (trigger) {
            auto e = db::new_trigger_expression(state.tab->account_id, trigger->trg_id,
                                                static_cast<std::uint8_t>(number & 0xff), "", 0, text, 0);
            e.enhanced = 0;
            e.color = e.bg_color = e.size = e.strong = e.blink = e.underline = 0;
            e.test_sample = "";
            e.require_captures = 0;
            trigger->expressions.push_back(std::move(e));
        }
    }
    select_new_node(tree, *node);
    update_trigger_totals(*state.ui);
}

void on_rename_trigger_node(const TriggerEditorState& state, Fl_Tree_Item& node, const std::string& text) {
    const std::string old_label = label_of(node);
    if (text == old_label || !node.parent()) return;
    std::vector<std::string> siblings = child_labels(*node.parent());
    if (!name_accepted(text, siblings)) return;
    const std::vector<std::string> path = tree_item_path(&node);
    const int depth = node.depth();
    node.label(text.c_str());
    tree_of(state).redraw();
    std::unique_lock lock(state.working_copy->mutex);
    auto& package = state.working_copy->package;
    if (depth == 1) {
        if (db::TriggerSetItem* set = set_named(package, old_label)) {
            set->set_name = text;
            if (set->set) set->set->set_name = text;
            for (auto& trigger : set->triggers) trigger.changed = true;
        }
    } else if (depth == 2 && !path.empty()) {
        db::TriggerSetItem* set = set_named(package, path[0]);
        if (db::TriggerItem* trigger = set ? trigger_with_record_named(*set, old_label) : nullptr) {
            trigger->info->trg_name = text;
            trigger->name = text;
            trigger->changed = true;
        }
    } else if (depth == 3 && path.size() >= 2) {
        db::TriggerSetItem* set = set_named(package, path[0]);
        if (db::TriggerItem* trigger = set ? trigger_with_record_named(*set, path[1]) : nullptr) {
            for (auto& e : trigger->expressions) {
                if (e.expr_name == old_label) {
                    e.expr_name = text;
                    break;
                }
            }
            trigger->changed = true;
        }
    }
}

namespace {

template <class List, class Find, class Renumber>
bool swap_with_neighbour(List& list, Find find, bool up, Renumber renumber) {
    std::optional<std::size_t> i;
    for (std::size_t k = 0; k < list.size() && !i; ++k) {
        if (find(list[k])) i = k;
    }
    if (!i) return false;
    if (up ? *i == 0 : *i + 1 >= list.size()) return false;
    const std::size_t other = up ? *i - 1 : *i + 1;
    std::swap(list[*i], list[other]);
    renumber(list[*i], *i);
    renumber(list[other], other);
    return true;
}

// Moves the first selected node one place among its siblings, in the tree and in the working
// copy's order numbers.
void move_trigger_node(const TriggerEditorState& state, bool up) {
    Fl_Tree& tree = tree_of(state);
    Fl_Tree_Item* node = tree.first_selected_item();
    if (!node || !node->parent()) return;
    Fl_Tree_Item* neighbour = up ? node->prev_sibling() : node->next_sibling();
    if (!neighbour) return;
    const int depth = node->depth();
    const std::string label = label_of(*node);
    const std::vector<std::string> path = tree_item_path(node);
    if (int failed = up ? node->move_above(neighbour) : node->move_below(neighbour); failed != 0) {
        log::get(kTriggerTreeEditLog)->error("移动触发器列表节点失败: {}", failed);
        return;
    }
    {
        std::unique_lock lock(state.working_copy->mutex);
        auto& package = state.working_copy->package;
        auto mark_all = [](db::TriggerSetItem& set) {
            for (auto& trigger : set.triggers) trigger.changed = true;
        };
        if (depth == 1) {
            swap_with_neighbour(
                package.trigger_sets, [&](const db::TriggerSetItem& s) { return s.set_name == label; }, up,
                [&](db::TriggerSetItem& s, std::size_t at) {
                    s.set_order = static_cast<std::uint8_t>(at);
                    if (s.set) s.set->set_order = static_cast<std::uint8_t>(at);
                    mark_all(s);
                });
        } else if (depth == 2 && !path.empty()) {
            if (db::TriggerSetItem* set = set_named(package, path[0])) {
                swap_with_neighbour(
                    set->triggers, [&](const db::TriggerItem& t) { return t.info && t.info->trg_name == label; }, up,
                    [](db::TriggerItem& t, std::size_t at) {
                        if (t.info) t.info->trg_order = static_cast<std::uint8_t>(at);
                        t.changed = true;
                    });
            }
        } else if (depth == 3 && path.size() >= 2) {
            db::TriggerSetItem* set = set_named(package, path[0]);
            if (db::TriggerItem* trigger = set ? trigger_with_record_named(*set, path[1]) : nullptr) {
                if (swap_with_neighbour(
                        trigger->expressions, [&](const db::TriggerExpressionEntity& e) { return e.expr_name == label; },
                        up, [](db::TriggerExpressionEntity& e, std::size_t at) { e.expr_order = static_cast<std::uint8_t>(at); })) {
                    trigger->changed = true;
                }
            }
        }
    }
    tree.redraw();
}

}  // namespace

void move_trigger_node_up(const TriggerEditorState& state) { move_trigger_node(state, true); }

void move_trigger_node_down(const TriggerEditorState& state) { move_trigger_node(state, false); }

namespace {

enum class MenuAction {
    new_set, new_trigger, new_expression, expand_all, collapse_all, reset, rename, enable, enable_whole,
    disable, disable_whole, remove, copy, cut, paste, move_up, move_down, expand, collapse
};

void run_action(const TriggerEditorState& state, MenuAction action) {
    Fl_Tree& tree = tree_of(state);
    switch (action) {
        case MenuAction::new_set: ask_new_trigger_set(state); break;
        case MenuAction::new_trigger: ask_new_trigger(state); break;
        case MenuAction::new_expression: ask_new_expression(state); break;
        case MenuAction::expand_all: expand_tree_items({tree.root()}); break;
        case MenuAction::collapse_all: collapse_tree_items({tree.root()}); break;
        case MenuAction::reset: confirm_reset_working_copy(state); break;
        case MenuAction::rename: ask_rename_trigger_node(state); break;
        case MenuAction::enable: set_selected_nodes_enabled(state, true, false); break;
        case MenuAction::enable_whole: set_selected_nodes_enabled(state, true, true); break;
        case MenuAction::disable: set_selected_nodes_enabled(state, false, false); break;
        case MenuAction::disable_whole: set_selected_nodes_enabled(state, false, true); break;
        case MenuAction::remove: confirm_delete_selected_nodes(state); break;
        case MenuAction::copy: copy_selected_nodes(state); break;
        case MenuAction::cut: cut_selected_nodes(state); break;
        case MenuAction::paste: paste_nodes(state); break;
        case MenuAction::move_up: move_trigger_node_up(state); break;
        case MenuAction::move_down: move_trigger_node_down(state); break;
        case MenuAction::expand: expand_tree_items(selected_items(tree)); break;
        case MenuAction::collapse: collapse_tree_items(selected_items(tree)); break;
    }
    tree.redraw();
}

struct MenuEntry {
    const char* label;
    int key;
    bool divider;
    MenuAction action;
    std::string_view icon;  // empty: none
};

std::vector<MenuEntry> menu_entries(int depth) {
    if (depth == 0) {
        return {{" 新建集合包(Ctrl+N) ", 'n', true, MenuAction::new_set, icon::menu_new},
                {" 全部展开(Ctrl+O) ", 0, false, MenuAction::expand_all, {}},
                {" 全部折叠(Ctrl+Shift+O) ", 0, false, MenuAction::collapse_all, {}},
                {" 重置副本(Ctrl+Alt+L) ", 0, false, MenuAction::reset, {}}};
    }
    std::vector<MenuEntry> entries;
    if (depth == 1) entries.push_back({" 新建触发器(Ctrl+N) ", 'n', true, MenuAction::new_trigger, icon::menu_new});
    if (depth == 2) entries.push_back({" 新建表达式(Ctrl+N) ", 'n', true, MenuAction::new_expression, icon::menu_new});
    const MenuEntry common[] = {
        {" 重命名(Ctrl+R) ", 'r', false, MenuAction::rename, icon::menu_rename},
        {" 启用(Ctrl+E) ", 'e', false, MenuAction::enable, icon::menu_enable},
        {" 整体启用(Ctrl+Shift+E) ", FL_SHIFT | 'e', false, MenuAction::enable_whole, icon::menu_enable},
        {" 停用(Ctrl+D) ", 'd', false, MenuAction::disable, icon::menu_disable},
        {" 整体停用(Ctrl+Shift+D) ", FL_SHIFT | 'd', false, MenuAction::disable_whole, icon::menu_disable},
        {" 删除(Delete) ", 0, false, MenuAction::remove, icon::menu_delete},
        {" 复制(Ctrl+C) ", 'c', false, MenuAction::copy, {}},
        {" 剪切(Ctrl+X) ", 'x', false, MenuAction::cut, {}},
        {" 粘贴(Ctrl+V) ", 'v', true, MenuAction::paste, {}},
        {" 上移(F2) ", 0, false, MenuAction::move_up, {}},
        {" 下移(F3) ", 0, true, MenuAction::move_down, {}},
        {" 展开(Ctrl+O) ", 0, false, MenuAction::expand, {}},
        {" 折叠(Ctrl+Shift+O) ", 0, false, MenuAction::collapse, {}},
    };
    entries.insert(entries.end(), std::begin(common), std::end(common));
    return entries;
}

// The menu's look: colour 215 and its text size, which the icons follow.
std::unique_ptr<Fl_Menu_Button> menu_look() {
    Fl_Group* building = Fl_Group::current();
    Fl_Group::current(nullptr);
    auto look = std::make_unique<Fl_Menu_Button>(0, 0, 0, 0);
    Fl_Group::current(building);
    look->color(215);
    return look;
}

void show_popup(const TriggerEditorState& state) {
    const int depth = tree_depth(tree_of(state).first_selected_item());
    const std::unique_ptr<Fl_Menu_Button> look = menu_look();
    const std::vector<Fl_Menu_Item> items = trigger_tree_menu_items(depth, look->textsize());
    const Fl_Menu_Item* chosen = items.front().popup(Fl::event_x(), Fl::event_y(), nullptr, nullptr, look.get());
    if (!chosen) return;
    run_action(state, menu_entries(depth)[static_cast<std::size_t>(chosen - items.data())].action);
}

std::optional<MenuAction> key_action(int key, bool ctrl, bool shift, bool alt, int depth) {
    if (!ctrl) {
        if (key == FL_F + 2) return MenuAction::move_up;
        if (key == FL_F + 3) return MenuAction::move_down;
        if (key == FL_Delete) return MenuAction::remove;
        return std::nullopt;
    }
    switch (key) {
        case 'c': return MenuAction::copy;
        case 'x': return MenuAction::cut;
        case 'v': return MenuAction::paste;
        case 'd': return shift ? MenuAction::disable_whole : MenuAction::disable;
        case 'e': return shift ? MenuAction::enable_whole : MenuAction::enable;
        case 'n':
            if (depth == 0) return MenuAction::new_set;
            return depth == 1 ? MenuAction::new_trigger : MenuAction::new_expression;
        case 'r': return MenuAction::rename;
        case 'o': return shift ? MenuAction::collapse : MenuAction::expand;
        case 'l': return alt ? std::optional(MenuAction::reset) : std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace

std::vector<Fl_Menu_Item> trigger_tree_menu_items(int depth, int text_size) {
    std::vector<Fl_Menu_Item> items;
    for (const MenuEntry& entry : menu_entries(depth)) {
        Fl_Menu_Item item{};
        item.text = entry.label;
        item.shortcut_ = entry.key;
        item.flags = entry.divider ? FL_MENU_DIVIDER : 0;
        item.labelsize_ = text_size;
        if (!entry.icon.empty()) set_svg_icon(item, text_size - 2, entry.icon);
        items.push_back(item);
    }
    items.push_back(Fl_Menu_Item{});
    return items;
}

bool trigger_tree_handle(const TriggerEditorState& state, std::int64_t throttle_key, int event) {
    Fl_Tree& tree = tree_of(state);
    // The tree claims no push off its items; the menu's release comes only after a claimed push.
    if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) return true;
    if (event == FL_RELEASE && Fl::event_button() == FL_RIGHT_MOUSE) {
        show_popup(state);
        return true;
    }
    if (event != FL_KEYUP || Fl::focus() != &tree) return false;
    const bool ctrl = Fl::event_state(FL_CTRL) != 0;
    if (ctrl && !throttle_pass(throttle_key, 50ms)) return false;
    const int depth = tree_depth(tree.first_selected_item());
    auto action = key_action(Fl::event_key(), ctrl, Fl::event_state(FL_SHIFT) != 0, Fl::event_state(FL_ALT) != 0, depth);
    if (!action) return false;
    if (*action == MenuAction::expand || *action == MenuAction::collapse) {
        std::vector<Fl_Tree_Item*> items = selected_items(tree);
        if (items.empty()) items = {tree.root()};
        *action == MenuAction::expand ? expand_tree_items(items) : collapse_tree_items(items);
        tree.redraw();
        return true;
    }
    run_action(state, *action);
    return true;
}

void wire_trigger_editing(const TriggerEditorState& state) {
    const std::int64_t throttle_key = next_id();
    state.ui->trigger_tree->set_event_handler(
        [state, throttle_key](Fl_Tree&, int event) { return trigger_tree_handle(state, throttle_key, event); });
}

}  // namespace orvane
