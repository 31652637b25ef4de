#pragma once
// Small UI utilities shared by several windows: window offsets, tree paths and names, timed
// two-track step lists, filling a parent, and labels changed from other threads.
#include <FL/Fl_Widget.H>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Fl_Tree;  // its header brings in X11 macros
class Fl_Tree_Item;

namespace orvane {

// A signed offset of 10 to 49 pixels either way, so new windows do not land on each other.
int random_window_offset();

// The labels from the tree's top level down to `item`; the root's label is never part of it,
// unlabelled items are left out, and the root or a detached item gives nothing.
std::vector<std::string> tree_item_path(const Fl_Tree_Item* item);

// Whether `name` is taken where a new entry would go: among the direct children of the first
// selected item, or, with nothing selected, as a tree path ("a/b") from the top.
bool find_tree_item(Fl_Tree& tree, const std::string& name);

// A timed sequence of values for two tracks (A and B).
struct LayoutStep {
    std::optional<std::int32_t> a;  // none: track A does not take part in this step
    std::optional<std::int32_t> b;
    std::chrono::nanoseconds duration;
};

struct LayoutSpec {
    std::vector<LayoutStep> steps;
    std::optional<std::int32_t> start_a;
    std::optional<std::int32_t> start_b;
};

using TrackList = std::vector<std::pair<std::chrono::nanoseconds, std::int32_t>>;

LayoutSpec& layout_spec_push(LayoutSpec& spec, std::optional<std::int32_t> a,
                             std::optional<std::int32_t> b, std::chrono::nanoseconds duration);

// The steps of each track, in order: (track A, track B).
std::pair<TrackList, TrackList> layout_spec_split(const LayoutSpec& spec);

// Gives `outer` its parent's width and height, keeping its position; no parent: unchanged.
Fl_Widget& fit_to_parent_size(Fl_Widget& outer);

// A widget that other threads can name: on the UI thread it yields the widget while it lives
// and nothing once it is deleted. Make it on the UI thread; copies may go anywhere.
class WidgetRef {
public:
    WidgetRef() = default;
    explicit WidgetRef(Fl_Widget* widget);
    Fl_Widget* get() const;  // UI thread only

private:
    std::shared_ptr<void> tracker_;
};

// From any thread: sets the widget's label to `text` and redraws it on the UI thread, unless
// the widget is gone by then. The text shows as it is ("@" included).
void set_label_later(WidgetRef widget, std::string text);

// Deferred to the UI loop's next wake-up; each runs once and does nothing when its tree, item
// or widget is gone by then.
// Toggles the item's selection and makes it the tree's focus item.
void toggle_tree_item_later(Fl_Tree& tree, Fl_Tree_Item* item);
// Deselects everything (without callbacks), selects the item at `path` (with the callback)
// and makes `item` the focus item.
void reselect_tree_path_later(Fl_Tree& tree, std::string path, Fl_Tree_Item* item);
// Asks the widget to take the keyboard focus; a refusal is ignored.
void focus_widget_later(Fl_Widget& widget);

}  // namespace orvane
