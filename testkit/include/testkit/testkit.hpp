#pragma once
// Helpers shared by the test executables.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class Fl_Widget;
class Fl_Window;

namespace testkit {

// A fresh folder under the system temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs the toolkit's event loop until `done` holds or the time is up; returns `done()`. The
// default patience is generous: a passing wait ends as soon as `done` holds, and a busy machine
// under the sanitizers can take seconds over a Secret Service call.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// Checks `done` every 50 ms, without running the toolkit, until it holds or the time is up;
// returns whether it held. For what another process or thread brings about.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds patience = std::chrono::seconds(30));

// Runs the toolkit's event loop for a while (lets windows map and redraw).
void pump_for(std::chrono::milliseconds time);

// Shows the window above the process's other windows and has it draw what it has to: on
// return the display shows it as drawn now.
void draw_now(Fl_Window& window);

// Saves what the window shows as a PNG under the build's screenshot folder; returns the path of
// the process's own copy, which no other run of the tests writes.
std::filesystem::path screenshot(Fl_Window& window, const std::string& name);

// Reads back the pixel at x, y of a saved screenshot as 0xRRGGBB.
unsigned pixel_at(const std::filesystem::path& png, int x, int y);

// Pixels inside the box x, y, w, h of a saved screenshot whose colour (0xRRGGBB) is none of
// `backgrounds`: the ink drawn there. What lies outside the picture counts as none.
int ink_in(const std::filesystem::path& png, int x, int y, int w, int h, const std::vector<unsigned>& backgrounds);

// The ink on `widget` in a saved screenshot of its window: the pixels inside its box (3 pixels in
// from its frame) in neither its colour nor its window's, where a window that drew only its
// background would show nothing.
int ink_on(const std::filesystem::path& png, const Fl_Widget& widget);

// Width and height of a saved screenshot; 0, 0 when it cannot be read.
std::pair<int, int> png_size(const std::filesystem::path& png);

// The whole content of a file; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);

// What the toolkit draws for `colour`, as 0xRRGGBB.
unsigned rgb_of(unsigned colour);

}  // namespace testkit
