#pragma once

class Fl_Window;

namespace orvane {

// Gives a window the program's icon; a window keeps no icon when the picture does not parse.
void set_window_icon(Fl_Window& window);

}  // namespace orvane
