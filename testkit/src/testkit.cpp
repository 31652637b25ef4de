#include "testkit/testkit.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace testkit {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("orvane-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        Fl::wait(0.01);
    }
    return true;
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void pump_for(std::chrono::milliseconds time) {
    auto deadline = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < deadline) Fl::wait(0.01);
}

void draw_now(Fl_Window& window) {
    window.show();
    // Until its first expose the window is not on the display, and the toolkit does not draw
    // it; on a busy machine that can take a while.
    window.wait_for_expose();
    // Raised, it is exposed where another window covered it; the sync brings that expose in.
    XRaiseWindow(fl_display, fl_xid(&window));
    XSync(fl_display, False);
    Fl::check();
    Fl::flush();
    XSync(fl_display, False);
}

namespace {

// Puts a copy of `file` at `target` by a rename, so that a reader there never finds it half
// written.
void publish_whole(const std::filesystem::path& file, const std::filesystem::path& target) {
    std::filesystem::create_directories(target.parent_path());
    auto partial = target;
    partial += "." + std::to_string(::getpid()) + ".part";
    std::filesystem::copy_file(file, partial, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(partial, target);
}

}  // namespace

std::filesystem::path screenshot(Fl_Window& window, const std::string& name) {
    window.show();
    pump_for(std::chrono::milliseconds(300));
    draw_now(window);
    window.make_current();
    const int w = window.w(), h = window.h();
    std::unique_ptr<uchar[]> pixels(fl_read_image(nullptr, 0, 0, w, h));
    // The test reads back its own picture: another run of the same tests may be writing the
    // shared folder's file at this moment.
    static const TempDir own_pictures;
    const auto own = own_pictures / (name + ".png");
    if (!pixels || !stbi_write_png(own.c_str(), w, h, 3, pixels.get(), w * 3))
        throw std::runtime_error("screenshot failed: " + own.string());
    publish_whole(own, std::filesystem::path(ORVANE_SCREENSHOT_DIR) / (name + ".png"));
    return own;
}

unsigned pixel_at(const std::filesystem::path& png, int x, int y) {
    int w = 0, h = 0, n = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> data(stbi_load(png.c_str(), &w, &h, &n, 3),
                                                         stbi_image_free);
    if (!data || x < 0 || y < 0 || x >= w || y >= h) throw std::runtime_error("no such pixel");
    const unsigned char* p = data.get() + (static_cast<size_t>(y) * w + x) * 3;
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
}

int ink_in(const std::filesystem::path& png, int x, int y, int w, int h, const std::vector<unsigned>& backgrounds) {
    int width = 0, height = 0, n = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> data(stbi_load(png.c_str(), &width, &height, &n, 3),
                                                         stbi_image_free);
    if (!data) return 0;
    int ink = 0;
    for (int j = std::max(y, 0); j < std::min(y + h, height); ++j) {
        for (int i = std::max(x, 0); i < std::min(x + w, width); ++i) {
            const unsigned char* p = data.get() + (static_cast<size_t>(j) * width + i) * 3;
            const unsigned rgb = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
            if (std::find(backgrounds.begin(), backgrounds.end(), rgb) == backgrounds.end()) ++ink;
        }
    }
    return ink;
}

int ink_on(const std::filesystem::path& png, const Fl_Widget& widget) {
    constexpr int frame = 3;
    std::vector<unsigned> backgrounds{rgb_of(widget.color())};
    if (const Fl_Window* window = widget.window()) backgrounds.push_back(rgb_of(window->color()));
    return ink_in(png, widget.x() + frame, widget.y() + frame, widget.w() - 2 * frame, widget.h() - 2 * frame,
                  backgrounds);
}

std::pair<int, int> png_size(const std::filesystem::path& png) {
    int w = 0, h = 0, n = 0;
    if (!stbi_info(png.c_str(), &w, &h, &n)) return {0, 0};
    return {w, h};
}

unsigned rgb_of(unsigned colour) {
    unsigned char r = 0, g = 0, b = 0;
    Fl::get_color(static_cast<Fl_Color>(colour), r, g, b);
    return (unsigned(r) << 16) | (unsigned(g) << 8) | b;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testkit
