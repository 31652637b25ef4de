#pragma once
// The information window: one modal window per program that shows a block of read-only text,
// optionally with a picture, near the pointer. At most 800 x 600; a larger text box scrolls.
// The user closes it with Escape or the close box. UI thread only.
#include <FL/Fl_Box.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Overlay_Window.H>
#include <FL/Fl_Scroll.H>

#include <memory>
#include <optional>
#include <string_view>

namespace fsw {

class InfoWindow : public Fl_Overlay_Window {
public:
    InfoWindow(int x, int y, int w, int h, const char* label = nullptr)
        : Fl_Overlay_Window(x, y, w, h, label) {}

protected:
    void draw_overlay() override {}
};

struct InfoWin {
    InfoWindow* window;
    Fl_Scroll* scroll;
    Fl_Box* text_box;
};

// Shows the shared window at the pointer plus the offsets. Without a width or height the
// window's current one is used; without a label font the box keeps its font; without `align`
// the text is centred. The window keeps `image` alive while it shows it.
void show_info(std::optional<int> x_offset, std::optional<int> y_offset, std::optional<int> width,
               std::optional<int> height, std::string_view title, std::string_view text,
               std::shared_ptr<Fl_Image> image, std::optional<Fl_Font> label_font,
               std::optional<Fl_Align> align);

// The shared window; none before the first request.
const InfoWin* shared_info_win();

}  // namespace fsw
