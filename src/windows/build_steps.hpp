#pragma once
// Steps every window builder shares: the window with its heading settings, flexes with their
// settings, and fixing children by position.
#include "platform/flex.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

namespace orvane::build {

struct WindowSettings {
    bool resizable = false;
    std::optional<bool> modal = std::nullopt;  // true: modal; false: non-modal
    bool borderless = false;
    std::optional<int> when = std::nullopt;
    std::optional<Fl_Color> color = std::nullopt;
    std::optional<std::pair<int, int>> min_size = std::nullopt;  // no maximum
    bool centred = false;
};

// Applied in this order: resizable, modality, border, when, colour, size range, centring.
void apply_window_settings(Fl_Double_Window& window, const WindowSettings& settings);

// `Window` is the toolkit's double-buffered window or a class derived from it.
template <class Window = Fl_Double_Window>
Window* window(int x, int y, int w, int h, const char* title, const WindowSettings& settings) {
    auto* made = new Window(x, y, w, h, title);
    apply_window_settings(*made, settings);
    return made;
}

struct FlexSettings {
    std::optional<int> gap = std::nullopt;
    std::optional<std::array<int, 4>> margins = std::nullopt;  // left, top, right, bottom
    std::optional<Fl_Color> color = std::nullopt;
    std::optional<Fl_Boxtype> box = std::nullopt;
    bool no_label = false;
};

Flex* flex(unsigned char type, int x, int y, int w, int h, const FlexSettings& settings = {},
           const char* label = nullptr);

// Fixes children by position, as (index, size) pairs, and lays the flex out again.
void fix(Flex& flex, std::initializer_list<std::pair<int, int>> sizes);

// An empty box that only takes its share of a flex.
Fl_Box* spacer(int x, int y, int w, int h);

// Re-applies the flex's own place so its children are placed again.
void relayout(Flex& flex);

}  // namespace orvane::build
