#pragma once
// The editors' small vector icons, the four ways an icon is fitted to a widget, tree item icons,
// a free name for a pasted tree node and the flash that shows where it landed.
#include <FL/Fl_Image.H>
#include <FL/Fl_Widget.H>

#include <string>
#include <string_view>

class Fl_Tree;  // its header brings in X11 macros
class Fl_Tree_Item;

namespace orvane {

namespace icon {
// SVG documents, viewBox 0 0 1024 1024, one colour each.
extern const std::string_view help;           // 64 px, gray
extern const std::string_view discard;        // 32 px, #7F8693
extern const std::string_view font;           // 32 px, #8A8F93
extern const std::string_view font_bigger;    // 32 px, #8A8F93
extern const std::string_view font_smaller;   // 32 px, #8A8F93
extern const std::string_view run;            // 64 px, orange
extern const std::string_view stop;           // 64 px, orange
extern const std::string_view service_on;     // 64 px, green
extern const std::string_view service_off;    // 64 px, red
extern const std::string_view save_apply;     // 64 px, green
extern const std::string_view menu_new;
extern const std::string_view menu_rename;
extern const std::string_view menu_enable;
extern const std::string_view menu_disable;
extern const std::string_view menu_delete;
// The state of a list line: on, off, paused.
extern const std::string_view enabled_dot;   // 64 px, #1afa29
extern const std::string_view disabled_dot;  // 64 px, gray
extern const std::string_view paused_ring;   // 64 px, red
extern const std::string_view timer_window;  // 64 px, #409EFF, a clock face

// The tree icon of a level (1 set, 2 trigger, 3 expression), green when enabled, gray when not;
// levels beyond 3 use the expression's.
std::string_view tree_level(int level, bool enabled);
}  // namespace icon

// The document rendered at w x h, kept for the run; nullptr when it does not parse.
Fl_Image* svg_icon_image(std::string_view svg, int w, int h);

// Each rasterises the document at the final size; one that does not parse leaves the widget
// without an image. Images are kept for the run, one per document and size.
void set_icon_fit(Fl_Widget& widget, std::string_view svg);           // keeps proportions
void set_icon_square(Fl_Widget& widget, std::string_view svg);        // width - 4 square
void set_icon_label_square(Fl_Widget& widget, std::string_view svg);  // label size + 4 square
void set_icon_scaled(Fl_Widget& widget, std::string_view svg);        // the widget's size
void set_icon_side(Fl_Widget& widget, std::string_view svg, int side);

void set_tree_item_icon(Fl_Tree_Item& item, int size, std::string_view svg);
// Sized by the label size of `first`.
void set_pasted_item_icon(const Fl_Tree_Item& first, Fl_Tree_Item& item, std::string_view svg);

// `name` when no child of the item at `parent_path` ("" for the top level) carries it, else
// the first free of name_1, name_2, ...
std::string unique_child_name(Fl_Tree& tree, const std::string& parent_path, const std::string& name);

// Six one-second colour steps of the item's label text (orange red, orange red, black, ...),
// ending black. Returns at once; stops early when the tree or the item is gone.
void flash_tree_item(Fl_Tree_Item& item, Fl_Tree& tree);

}  // namespace orvane
