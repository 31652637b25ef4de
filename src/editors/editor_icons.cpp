#include "editors/editor_icons.hpp"

#include "platform/svg_image.hpp"

#include <FL/Fl.H>

#include <map>
#include <memory>
#include <tuple>

#include <FL/Fl_Tree.H>  // last: it brings in X11 macros

namespace orvane {

namespace icon {

#define ORVANE_SVG(fill, body)                                                               \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 1024 1024\">" \
    "<g fill=\"" fill "\">" body "</g></svg>"

#define HELP_BODY                                                                            \
    "<path fill-rule=\"evenodd\" d=\"M512 64a448 448 0 1 0 0 896a448 448 0 1 0 0-896z"      \
    "M512 776a56 56 0 1 1 0-112a56 56 0 1 1 0 112zM568 600h-112v-40c0-72 44-104 84-132"      \
    "c30-21 52-38 52-70c0-36-32-62-80-62s-78 26-84 70h-112c6-104 88-174 196-174s192 68 192 164" \
    "c0 76-48 110-92 140c-28 20-44 34-44 64z\"/>"
#define LETTER_A "<path d=\"M300 860L470 160h84l170 700h-104l-40-170H444l-40 170zM468 600h88l-44-200z\"/>"
#define TRASH_CAN "<path d=\"M352 128h320v64h224v96H128v-96h224zM224 352h576l-48 576H272z\"/>"
#define DOT "<circle cx=\"512\" cy=\"512\" r=\"320\"/>"
#define FOLDER "<path d=\"M96 224h320l64 96h448v480H96z\"/>"
#define BOLT "<path d=\"M600 64L224 576h256l-64 384 384-512H544z\"/>"
#define LINES "<path d=\"M160 256h704v96H160zM160 464h704v96H160zM160 672h448v96H160z\"/>"

const std::string_view help = ORVANE_SVG("gray", HELP_BODY);
const std::string_view discard = ORVANE_SVG("#7F8693", TRASH_CAN);
const std::string_view font = ORVANE_SVG("#8A8F93", LETTER_A);
const std::string_view font_bigger = ORVANE_SVG("#8A8F93",
    LETTER_A "<path d=\"M800 128h64v96h96v64h-96v96h-64v-96h-96v-64h96z\"/>");
const std::string_view font_smaller = ORVANE_SVG("#8A8F93",
    LETTER_A "<path d=\"M704 224h256v64H704z\"/>");
const std::string_view run = ORVANE_SVG("orange", "<path d=\"M256 128l576 384-576 384z\"/>");
const std::string_view stop = ORVANE_SVG("orange", "<path d=\"M224 224h576v576H224z\"/>");
const std::string_view service_on = ORVANE_SVG("green",
    "<path fill-rule=\"evenodd\" d=\"M512 64a448 448 0 1 0 0 896a448 448 0 1 0 0-896zM400 304l320 208-320 208z\"/>");
const std::string_view service_off = ORVANE_SVG("red",
    "<path fill-rule=\"evenodd\" d=\"M512 64a448 448 0 1 0 0 896a448 448 0 1 0 0-896zM352 352h320v320H352z\"/>");
const std::string_view save_apply = ORVANE_SVG("green",
    "<path d=\"M128 128h640l128 128v256H640v256H128zM256 192v192h384V192z\"/>"
    "<path d=\"M640 768l96-96 80 80 176-176 32 32-208 240z\"/>");
const std::string_view menu_new = ORVANE_SVG("#409EFF", "<path d=\"M448 128h128v320h320v128H576v320H448V576H128V448h320z\"/>");
const std::string_view menu_rename = ORVANE_SVG("#409EFF", "<path d=\"M704 96l224 224-480 480H224V576zM128 864h768v64H128z\"/>");
const std::string_view menu_enable = ORVANE_SVG("green", "<path d=\"M128 512l96-96 192 192 384-384 96 96-480 480z\"/>");
const std::string_view menu_disable = ORVANE_SVG("gray",
    "<path d=\"M224 128l288 288 288-288 96 96-288 288 288 288-96 96-288-288-288 288-96-96 288-288-288-288z\"/>");
const std::string_view menu_delete = ORVANE_SVG("red", TRASH_CAN);

const std::string_view enabled_dot = ORVANE_SVG("#1afa29", DOT);
const std::string_view disabled_dot = ORVANE_SVG("gray", DOT);
const std::string_view paused_ring = ORVANE_SVG("red",
    "<path fill-rule=\"evenodd\" d=\"M512 128a384 384 0 1 0 0 768a384 384 0 1 0 0-768zM512 288a224 224 0 1 1 0 448a224 224 0 1 1 0-448z\"/>");
const std::string_view timer_window = ORVANE_SVG("#409EFF",
    "<path fill-rule=\"evenodd\" d=\"M512 64a448 448 0 1 0 0 896a448 448 0 1 0 0-896zM480 224h64v272l176 176l-48 48l-192-192z\"/>");

const std::string_view set_on = ORVANE_SVG("green", FOLDER);
const std::string_view set_off = ORVANE_SVG("gray", FOLDER);
const std::string_view trigger_on = ORVANE_SVG("green", BOLT);
const std::string_view trigger_off = ORVANE_SVG("gray", BOLT);
const std::string_view expression_on = ORVANE_SVG("green", LINES);
const std::string_view expression_off = ORVANE_SVG("gray", LINES);

#undef ORVANE_SVG
#undef HELP_BODY
#undef LETTER_A
#undef FOLDER
#undef BOLT
#undef LINES
#undef TRASH_CAN
#undef DOT

std::string_view tree_level(int level, bool enabled) {
    if (level <= 1) return enabled ? set_on : set_off;
    if (level == 2) return enabled ? trigger_on : trigger_off;
    return enabled ? expression_on : expression_off;
}

}  // namespace icon

// Widgets and tree items never own their images: these stay for the run.
Fl_Image* svg_icon_image(std::string_view svg, int w, int h) {
    // Never destroyed: images drawn at exit would outlive it.
    static auto& cache = *new std::map<std::tuple<const char*, int, int>, std::unique_ptr<SvgImage>>;
    w = std::max(w, 1);
    h = std::max(h, 1);
    const auto key = std::tuple(svg.data(), w, h);
    if (auto found = cache.find(key); found != cache.end()) return found->second.get();
    auto image = SvgImage::from_text(svg);
    if (!image) return nullptr;
    (*image)->resize(w, h);
    return cache.emplace(key, std::move(*image)).first->second.get();
}

namespace {

void attach(Fl_Widget& widget, std::string_view svg, int w, int h) {
    if (Fl_Image* image = svg_icon_image(svg, w, h)) widget.image(image);
}

}  // namespace

void set_icon_fit(Fl_Widget& widget, std::string_view svg) {
    // The documents are square: the proportions kept, the shorter side decides.
    const int side = std::min(widget.w(), widget.h());
    attach(widget, svg, side, side);
}

void set_icon_square(Fl_Widget& widget, std::string_view svg) { set_icon_side(widget, svg, widget.w() - 4); }

void set_icon_label_square(Fl_Widget& widget, std::string_view svg) {
    set_icon_side(widget, svg, widget.labelsize() + 4);
}

void set_icon_scaled(Fl_Widget& widget, std::string_view svg) { attach(widget, svg, widget.w(), widget.h()); }

void set_icon_side(Fl_Widget& widget, std::string_view svg, int side) { attach(widget, svg, side, side); }

void set_tree_item_icon(Fl_Tree_Item& item, int size, std::string_view svg) {
    if (Fl_Image* image = svg_icon_image(svg, size, size)) item.usericon(image);
}

void set_pasted_item_icon(const Fl_Tree_Item& first, Fl_Tree_Item& item, std::string_view svg) {
    set_tree_item_icon(item, first.labelsize(), svg);
}

std::string unique_child_name(Fl_Tree& tree, const std::string& parent_path, const std::string& name) {
    auto taken = [&](const std::string& candidate) {
        return tree.find_item((parent_path.empty() ? candidate : parent_path + "/" + candidate).c_str()) != nullptr;
    };
    if (!taken(name)) return name;
    for (unsigned long n = 1;; ++n) {
        std::string candidate = name + "_" + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
}

namespace {

struct Flash {
    Fl_Tree* tree;
    Fl_Tree_Item* item;
    Fl_Widget_Tracker tree_alive;
    int step = 0;
    int tick = 0;
    unsigned char start[3]{};
    double now[3]{};
};

constexpr Fl_Color kFlashSteps[] = {90, 90, 56, 90, 90, 56};
constexpr int kTicks = 1000 / 30;  // one second in 30 ms ticks

bool item_in_tree(Fl_Tree& tree, const Fl_Tree_Item* item) {
    for (Fl_Tree_Item* i = tree.first(); i; i = tree.next(i)) {
        if (i == item) return true;
    }
    return false;
}

void flash_tick(void* data) {
    auto* flash = static_cast<Flash*>(data);
    if (flash->tree_alive.deleted() || !item_in_tree(*flash->tree, flash->item)) {
        delete flash;
        return;
    }
    unsigned char end[3];
    Fl::get_color(kFlashSteps[flash->step], end[0], end[1], end[2]);
    ++flash->tick;
    for (int c = 0; c < 3; ++c) flash->now[c] += (end[c] - flash->start[c]) / static_cast<double>(kTicks);
    if (flash->tick >= kTicks) {
        for (int c = 0; c < 3; ++c) flash->start[c] = end[c], flash->now[c] = end[c];
        flash->tick = 0;
        ++flash->step;
    }
    const bool done = flash->step >= static_cast<int>(std::size(kFlashSteps));
    flash->item->labelfgcolor(done ? Fl_Color(56)
                                   : fl_rgb_color(static_cast<uchar>(flash->now[0]), static_cast<uchar>(flash->now[1]),
                                                  static_cast<uchar>(flash->now[2])));
    flash->tree->redraw();
    if (done) {
        delete flash;
        return;
    }
    Fl::repeat_timeout(0.03, flash_tick, flash);
}

}  // namespace

void flash_tree_item(Fl_Tree_Item& item, Fl_Tree& tree) {
    auto* flash = new Flash{&tree, &item, &tree};
    const Fl_Color background = item.labelbgcolor() == 0xffffffff ? FL_WHITE : item.labelbgcolor();
    Fl::get_color(background, flash->start[0], flash->start[1], flash->start[2]);
    for (int c = 0; c < 3; ++c) flash->now[c] = flash->start[c];
    Fl::add_timeout(0.03, flash_tick, flash);
}

}  // namespace orvane
