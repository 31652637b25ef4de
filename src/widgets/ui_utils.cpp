#include "widgets/ui_utils.hpp"

#include "platform/label_text.hpp"

#include "platform/ui_channel.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tree.H>

#include <algorithm>
#include <random>
#include <thread>

namespace orvane {

int random_window_offset() {
    thread_local std::mt19937 generator{std::random_device{}()};
    const int magnitude = 10 + std::uniform_int_distribution<int>(0, 39)(generator);
    return std::bernoulli_distribution(0.5)(generator) ? magnitude : -magnitude;
}

std::vector<std::string> tree_item_path(const Fl_Tree_Item* item) {
    std::vector<std::string> path;
    for (; item; item = item->parent()) {
        if (!item->parent()) return {};  // reached the root without passing a top-level item
        if (item->label()) path.emplace_back(item->label());
        if (!item->parent()->parent()) break;  // `item` is a top-level item
    }
    std::reverse(path.begin(), path.end());
    return path;
}

bool find_tree_item(Fl_Tree& tree, const std::string& name) {
    if (Fl_Tree_Item* selected = tree.first_selected_item())
        return selected->find_child(name.c_str()) >= 0;
    return tree.find_item(name.c_str()) != nullptr;
}

LayoutSpec& layout_spec_push(LayoutSpec& spec, std::optional<std::int32_t> a,
                             std::optional<std::int32_t> b, std::chrono::nanoseconds duration) {
    spec.steps.push_back({a, b, duration});
    return spec;
}

std::pair<TrackList, TrackList> layout_spec_split(const LayoutSpec& spec) {
    std::pair<TrackList, TrackList> tracks;
    for (const LayoutStep& step : spec.steps) {
        if (step.a) tracks.first.emplace_back(step.duration, *step.a);
        if (step.b) tracks.second.emplace_back(step.duration, *step.b);
    }
    return tracks;
}

Fl_Widget& fit_to_parent_size(Fl_Widget& outer) {
    if (const Fl_Group* parent = outer.parent())
        outer.resize(outer.x(), outer.y(), parent->w(), parent->h());
    return outer;
}

namespace {

// The toolkit's list of watched widgets belongs to the UI thread: a tracker whose last holder
// lets go elsewhere is handed back to the UI thread to be removed there.
struct Tracked {
    explicit Tracked(Fl_Widget* widget) : tracker(widget), ui_thread(std::this_thread::get_id()) {}
    Fl_Widget_Tracker tracker;
    std::thread::id ui_thread;
};

void release(Tracked* tracked) {
    if (std::this_thread::get_id() == tracked->ui_thread) delete tracked;
    else post_to_ui([tracked] { delete tracked; });
}

}  // namespace

WidgetRef::WidgetRef(Fl_Widget* widget) : tracker_(new Tracked(widget), release) {}

Fl_Widget* WidgetRef::get() const {
    return tracker_ ? static_cast<Tracked*>(tracker_.get())->tracker.widget() : nullptr;
}

void set_label_later(WidgetRef widget, std::string text) {
    post_to_ui([widget = std::move(widget), text = escape_label(text)] {
        if (Fl_Widget* alive = widget.get()) {
            alive->copy_label(text.c_str());
            alive->redraw();
        }
    });
}

namespace {

bool tree_holds(Fl_Tree& tree, const Fl_Tree_Item* item) {
    for (Fl_Tree_Item* it = tree.first(); it; it = tree.next(it))
        if (it == item) return true;
    return false;
}

// Runs `action` later with the tree and the item, while both are still there.
void with_tree_item_later(Fl_Tree& tree, Fl_Tree_Item* item,
                          std::function<void(Fl_Tree&, Fl_Tree_Item*)> action) {
    post_to_ui([ref = WidgetRef(&tree), item, action = std::move(action)] {
        auto* alive = static_cast<Fl_Tree*>(ref.get());
        if (alive && tree_holds(*alive, item)) action(*alive, item);
    });
}

}  // namespace

void toggle_tree_item_later(Fl_Tree& tree, Fl_Tree_Item* item) {
    with_tree_item_later(tree, item, [](Fl_Tree& alive, Fl_Tree_Item* it) {
        it->select_toggle();
        alive.set_item_focus(it);
        alive.redraw();
    });
}

void reselect_tree_path_later(Fl_Tree& tree, std::string path, Fl_Tree_Item* item) {
    with_tree_item_later(tree, item, [path = std::move(path)](Fl_Tree& alive, Fl_Tree_Item* it) {
        std::vector<Fl_Tree_Item*> selected;
        for (Fl_Tree_Item* s = alive.first_selected_item(); s; s = alive.next_selected_item(s))
            selected.push_back(s);
        for (Fl_Tree_Item* s : selected) alive.deselect(s, 0);
        alive.select(path.c_str(), 1);
        alive.set_item_focus(it);
    });
}

void focus_widget_later(Fl_Widget& widget) {
    // A window closed meanwhile stays closed: the toolkit would show it again to focus the widget.
    post_to_ui([ref = WidgetRef(&widget)] {
        if (Fl_Widget* alive = ref.get(); alive && alive->visible_r()) alive->take_focus();
    });
}

}  // namespace orvane
