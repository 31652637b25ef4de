#pragma once
// The floating input: one small modal window per program that asks for one line of text near
// the pointer and hands it to the caller when the user commits it (Enter or the check button).
// Escape, the cross button and the close box discard. UI thread only.
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Overlay_Window.H>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fsw {

// A modal window whose one event handler runs after the window's own handling.
class FloatInputWindow : public Fl_Overlay_Window {
public:
    FloatInputWindow(int x, int y, int w, int h, const char* label = nullptr)
        : Fl_Overlay_Window(x, y, w, h, label) {}
    void set_handler(std::function<bool(int event)> handler) { handler_ = std::move(handler); }
    int handle(int event) override;

protected:
    void draw_overlay() override {}

private:
    std::function<bool(int)> handler_;
};

// A button that shows an SVG icon scaled to its size, coloured while the pointer is over it.
class IconButton : public Fl_Button {
public:
    IconButton(int x, int y, int w, int h);
    ~IconButton() override;
    // Each text is an SVG document; one that does not load leaves the button's image as it was.
    void set_icons(std::string_view resting, std::string_view hovered);
    int handle(int event) override;

private:
    void show_icon(bool hovered);

    struct Icons;
    std::unique_ptr<Icons> icons_;
};

struct FloatInput {
    FloatInputWindow* window;
    Fl_Input* input;
    IconButton* commit_button;
    IconButton* discard_button;
};

// Shows the shared window at the pointer (plus the offsets), titled `title`, holding
// `initial_text` (or nothing). `on_commit` gets the text once the window has hidden after a
// commit; `return_focus`, when given and still there, gets the keyboard focus back after the
// window hides either way.
void show_float_input(std::optional<int> x_offset, std::optional<int> y_offset,
                      std::optional<int> width, std::optional<int> height, std::string_view title,
                      std::optional<std::string> initial_text,
                      std::function<void(std::string)> on_commit, Fl_Widget* return_focus);

// The shared window; none before the first request.
const FloatInput* shared_float_input();

}  // namespace fsw
