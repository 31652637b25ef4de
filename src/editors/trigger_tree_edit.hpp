#pragma once
// Editing the trigger tree and the working copy together: switching nodes on and off (which
// also reaches the tab's running engine), deleting, copy, cut and paste, expanding, adding,
// renaming and moving nodes, the popup menu and the keys. UI thread.
#include "editors/trigger_editor.hpp"

#include <FL/Fl_Menu_Item.H>

#include <string>
#include <vector>

namespace orvane {

// Over the selected nodes; `whole` takes everything below each node too.
void set_selected_nodes_enabled(const TriggerEditorState& state, bool enable, bool whole);
void confirm_delete_selected_nodes(const TriggerEditorState& state);
// Removes one node from the tree and the working copy.
void delete_selected_trigger_nodes(const TriggerEditorState& state, Fl_Tree_Item& node, int depth, const std::string& label,
                                   const std::vector<std::string>& path);
void copy_selected_nodes(const TriggerEditorState& state);
void cut_selected_nodes(const TriggerEditorState& state);
// Pastes the clipboard onto the first selected node (the root without one), then the totals.
void paste_nodes(const TriggerEditorState& state);
void expand_tree_items(const std::vector<Fl_Tree_Item*>& items);
void collapse_tree_items(const std::vector<Fl_Tree_Item*>& items);

void ask_new_trigger_set(const TriggerEditorState& state);
void ask_new_trigger(const TriggerEditorState& state);
void ask_new_expression(const TriggerEditorState& state);
void ask_rename_trigger_node(const TriggerEditorState& state);
// The commit callbacks of the dialogs; `count` is what the dialog captured when it opened.
void on_new_trigger_set_name(const TriggerEditorState& state, const std::string& text, std::size_t count);
void on_new_trigger_name(const TriggerEditorState& state, Fl_Tree_Item& set_node, const std::string& text,
                         std::size_t count);
void on_new_expression_name(const TriggerEditorState& state, Fl_Tree_Item& trigger_node, const std::string& text,
                            std::uint64_t number);
void on_rename_trigger_node(const TriggerEditorState& state, Fl_Tree_Item& node, const std::string& text);
// F2 / F3 and the popup's moves.
void move_trigger_node_up(const TriggerEditorState& state);
void move_trigger_node_down(const TriggerEditorState& state);

// The number a new expression counts from (its dialog suggests one more): the last expression's
// name when that is a decimal number, else the number of expressions.
std::uint64_t expression_number_base(const std::vector<std::string>& names);

// The popup menu's entries for the first selected node's depth (0: none), at `text_size`, the
// new, rename, enable, disable and delete entries with their icons; ends with the menu's end.
std::vector<Fl_Menu_Item> trigger_tree_menu_items(int depth, int text_size);

// The tree's key and popup handling; true when it used the event. Ctrl keys pass a 50 ms
// throttle under `throttle_key`.
bool trigger_tree_handle(const TriggerEditorState& state, std::int64_t throttle_key, int event);

}  // namespace orvane
