#pragma once
// The trigger tree: the working copy shown in three levels (sets, triggers, expressions), the
// totals line, and what a selection loads into the pages. UI thread.
#include "editors/trigger_editor.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct NodeIndices {
    std::optional<std::size_t> set;
    std::optional<std::size_t> trigger;
    std::optional<std::size_t> expression;
};

// First matches; each level only when its name is given and the level above was found. Call
// with the package's lock held.
NodeIndices find_node_indices(const dov::db::VersionPackage& package, std::string_view set_name,
                              std::optional<std::string_view> trigger_name = std::nullopt,
                              std::optional<std::string_view> expression_name = std::nullopt);
std::optional<std::size_t> find_set_index(const dov::db::VersionPackage& package, std::string_view name);
// The first trigger with a record whose trg_name is `name`.
std::optional<std::size_t> find_trigger_index(const dov::db::TriggerSetItem& set, std::string_view name);

void rebuild_trigger_tree(const TriggerEditorState& state);
void update_trigger_totals(const TriggerEditorUi& ui);
// The totals text of the tree as it is (counts of the tree's nodes, not of the working copy).
std::string trigger_totals_text(Fl_Tree& tree);

// The tree's callback: switches the page at once and starts the debounced refresh.
void on_trigger_tree_changed(const TriggerEditorState& state);
// The refresh itself: path line, selection, pages, then totals.
void refresh_after_tree_selection(const TriggerEditorState& state);
// Path line, selection flags and indices, then the pages of the first selected node.
void on_tree_selection(const TriggerEditorState& state);
void show_selected_node(int depth, const TriggerEditorState& state);

void set_descendant_icons(Fl_Tree_Item& node, bool enabled, int level);

// The test page list and the action page flag, on their tab changes.
void refresh_test_expr_list(const TriggerEditorState& state);
void on_action_page_changed(const TriggerEditorState& state);

// The depth of a node: 0 for the root, 1 sets, 2 triggers, 3 expressions.
int tree_depth(const Fl_Tree_Item* item);
// The labels from the set down to the node joined with "/", as the tree finds it.
std::string tree_path_text(const std::vector<std::string>& path);

}  // namespace orvane
