#pragma once
// The timer editor's group and timer lists: filling them from the working copy, moving the
// property form with the selection, and the list commands with their keys and popup menus.
#include "editors/timer_editor.hpp"

#include "dov_azu_support/script_runner/control_message.hpp"

#include <string>
#include <vector>

namespace orvane {

// At most this many groups, and timers in a group.
inline constexpr int kTimerListLimit = 255;

// Refills both lists and the form from the working copy, selecting the stored lines.
void fill_timer_lists(TimerEditor& editor);
// Shows the new group's timers and moves the form.
void fill_timer_item_list(TimerEditor& editor, std::uint8_t old_group, std::uint8_t old_timer,
                          std::uint8_t new_group, std::uint8_t new_timer);
// Commits the form into the old timer and shows the new one, while item_list has a selection.
void switch_timer_selection(TimerEditor& editor, std::uint8_t old_group, std::uint8_t old_timer,
                            std::uint8_t new_group, std::uint8_t new_timer);
void update_timer_totals(TimerEditor& editor);

void on_timer_group_selected(TimerEditor& editor);
void on_timer_selected(TimerEditor& editor);

// The green or grey dot by the record's enable; red ring after a pause.
enum class LineIcon { enabled, disabled, paused };
LineIcon line_icon_of(const std::optional<std::uint8_t>& enable);
void set_timer_line_icon(Fl_Browser& list, int line, LineIcon icon);

// The commands of the keys and popup menus.
void prompt_new_timer_group(TimerEditor& editor);
void prompt_rename_timer_group(TimerEditor& editor);
void confirm_delete_timer_groups(TimerEditor& editor);
void set_timer_groups_enabled(TimerEditor& editor, std::uint8_t enable);
void prompt_new_timer(TimerEditor& editor);
void prompt_rename_timer(TimerEditor& editor);
void confirm_delete_timers(TimerEditor& editor);
void control_selected_timers(TimerEditor& editor, dov::RunControl control);

// What the name dialogs run with a committed, non-blank name.
void on_new_timer_group_name(TimerEditor& editor, const std::string& name);
void on_rename_timer_group(TimerEditor& editor, int line, const std::string& name);
void on_new_timer_name(TimerEditor& editor, const std::string& name);
void on_rename_timer(TimerEditor& editor, int line, const std::string& name);
// What the confirmations run; `lines` are the lines selected when asked.
void delete_timer_group(TimerEditor& editor, const std::vector<int>& lines);
void delete_timer_item(TimerEditor& editor, const std::vector<int>& lines);

// The names in brackets, each quoted: ["a", "b \"c\""].
std::string quoted_name_list(const std::vector<std::string>& names);

// Selection callbacks, key commands and popup menus of both lists.
void install_timer_list_handlers(TimerEditor& editor);

}  // namespace orvane
