#include "app/screenshot.hpp"

#include "app/folders.hpp"

#include "dov_azu_support/history_file.hpp"
#include "platform/date_time.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"
#include "widgets/notice.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Tabs.H>
#include <FL/fl_draw.H>

#include <png.h>
#include <zlib.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kScreenshotLog = "orvane::menu_bar";

// The active tab's command row keeps 5 pixels in the picture.
int command_row_cut(Fl_Tabs& tab_strip) {
    if (tab_strip.children() < 1) return 0;
    Fl_Group* tab = tab_strip.child(0)->as_group();
    Fl_Group* column = tab && tab->children() > 0 ? tab->child(0)->as_group() : nullptr;
    if (!column || column->children() < 2) return 0;
    return std::max(0, column->child(1)->h() - 5);
}

void append_be32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void append_chunk(std::vector<unsigned char>& out, const char (&type)[5], std::initializer_list<std::uint32_t> fields) {
    append_be32(out, static_cast<std::uint32_t>(fields.size() * 4));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    for (const std::uint32_t field : fields) append_be32(out, field);
    append_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The gamma of 1/2.2 and the sRGB chromaticities (in 1/100000), for readers that know no sRGB.
std::vector<unsigned char> colour_chunks() {
    std::vector<unsigned char> chunks;
    append_chunk(chunks, "gAMA", {45454});
    append_chunk(chunks, "cHRM", {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000});
    return chunks;
}

// libpng's simplified writer keeps its error jumps inside the library: none crosses our frames.
Result<std::vector<unsigned char>> png_bytes(const unsigned char* rgb, int w, int h, int line_bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<unsigned char> png(size);
    const bool made = png_image_write_to_memory(&image, png.data(), &size, 0, rgb, line_bytes, nullptr) != 0;
    png_image_free(&image);
    // The signature, then the header chunk: the colour chunks go right after it.
    constexpr std::size_t header_end = 8 + 4 + 4 + 13 + 4;
    if (!made || size < header_end) return fail("PNG 编码失败");
    png.resize(size);
    const std::vector<unsigned char> colours = colour_chunks();
    png.insert(png.begin() + header_end, colours.begin(), colours.end());
    return png;
}

std::string errno_text() { return std::generic_category().message(errno); }

Result<void> write_all(int fd, const std::vector<unsigned char>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(errno_text());
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The bytes become the new file `path` whole or not at all: they go to a temporary file beside
// it, which takes the name only once written, and never in place of a file already there.
Result<void> write_new_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return fail("无法创建文件 " + path.string() + "：" + errno_text());
    Result<void> written = write_all(fd, bytes);
    if (written && ::fchmod(fd, 0644) != 0) written = fail(errno_text());
    if (written && ::fsync(fd) != 0) written = fail(errno_text());
    if (::close(fd) != 0 && written) written = fail(errno_text());
    if (written && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        written = fail(errno_text());
    }
    if (!written) {
        ::unlink(temp.c_str());
        return fail("写入文件 " + path.string() + " 失败：" + written.error().message);
    }
    return {};
}

// The RGB bytes of the image's rectangle at left, top, rows of `w * 3`, without an alpha channel.
std::vector<unsigned char> rgb_of(const Fl_RGB_Image& image, int left, int top, int w, int h) {
    const auto* pixels = reinterpret_cast<const unsigned char*>(image.data()[0]);
    const int line_bytes = image.ld() ? image.ld() : image.w() * image.d();
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<std::size_t>(w * h * 3));
    for (int y = top; y < top + h; ++y) {
        for (int x = left; x < left + w; ++x) {
            const unsigned char* p = pixels + y * line_bytes + x * image.d();
            rgb.insert(rgb.end(), p, p + 3);
        }
    }
    return rgb;
}

}  // namespace

std::string screenshot_file_name(const std::tm& local, int milliseconds, const std::optional<std::string>& profile) {
    char month[16], time[16];
    std::strftime(month, sizeof month, "%Y%m", &local);
    std::strftime(time, sizeof time, "%H%M%S", &local);
    char millis[8];
    std::snprintf(millis, sizeof millis, "%03d", milliseconds);
    return std::string(month) + "_" + (profile ? dov::sanitize_file_name(*profile) : "") + "_" + time + millis +
           ".png";
}

Result<void> save_tab_strip_png(Fl_Tabs& tab_strip, const std::filesystem::path& path) {
    const int w = tab_strip.w();
    const int h = tab_strip.h() - command_row_cut(tab_strip);
    if (w <= 0 || h <= 0) return fail("页签区没有大小");
    std::unique_ptr<Fl_RGB_Image> image;
    {
        // The views draw through off-screen buffers of their own, whose end hands the drawing
        // back to the surface that was current: with the image surface's own drawing that
        // broke off (the live pane beside an open reviewer stayed blank). So the display's
        // drawing paints into the surface's buffer, each widget where its window has it.
        Fl_Image_Surface surface(tab_strip.x() + w, tab_strip.y() + h);
        surface.set_current();
        Fl_Display_Device::display_device()->set_current();
        // Outside a redraw the display still clips to the last region it redrew, which may
        // leave out most of the strip.
        fl_push_no_clip();
        surface.draw(&tab_strip, tab_strip.x(), tab_strip.y());
        fl_pop_clip();
        // The surface's own driver again, without a second start: image() ends on the current
        // driver the clip that set_current() began on the surface's.
        surface.Fl_Surface_Device::set_current();
        image.reset(surface.image());
        Fl_Display_Device::display_device()->set_current();
    }
    if (!image || image->d() < 3 || image->w() < tab_strip.x() + w || image->h() < tab_strip.y() + h) {
        return fail("页签区没有画面");
    }
    const std::vector<unsigned char> rgb = rgb_of(*image, tab_strip.x(), tab_strip.y(), w, h);
    auto png = png_bytes(rgb.data(), w, h, w * 3);
    if (!png) return fail(png.error());
    return write_new_file(path, *png);
}

namespace {

// Without "." parts and without a trailing "/".
std::filesystem::path plain_folder(const std::filesystem::path& folder) {
    std::filesystem::path normal = folder.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

}  // namespace

std::filesystem::path screenshot_folder(const std::filesystem::path& pictures, const std::filesystem::path& home,
                                        const std::filesystem::path& data) {
    const bool known = !pictures.empty() && plain_folder(pictures) != plain_folder(home);
    if (known) return pictures;
    return plain_folder(std::filesystem::absolute(data)).parent_path() / "screenshots";
}

std::filesystem::path unused_screenshot_path(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path plain(name);
    std::filesystem::path path = folder / plain;
    std::error_code error;
    for (int counter = 1; std::filesystem::exists(path, error); ++counter) {
        path = folder / (plain.stem().string() + "_" + std::to_string(counter) + plain.extension().string());
    }
    return path;
}

void take_screenshot(const MainWindowUi& main, const std::optional<std::string>& profile) {
    const std::filesystem::path folder = screenshot_folder(pictures_folder(), home_folder(), data_dir());
    std::error_code error;
    if (!std::filesystem::exists(folder, error) && !std::filesystem::create_directory(folder, error)) {
        show_notice("创建目录 " + folder.string() + " 失败：" + error.message(), fsw::NoticeKind::Error,
                    main.main_window);
        return;
    }
    if (!profile) log::get(kScreenshotLog)->warn("获取当前页签的profile信息失败！");
    const auto now = std::chrono::system_clock::now();
    const std::tm local = local_tm(std::chrono::system_clock::to_time_t(now));
    const int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    const std::filesystem::path path = unused_screenshot_path(folder, screenshot_file_name(local, millis, profile));
    const std::string name = path.filename().string();
    if (auto saved = save_tab_strip_png(*main.tab_strip, path); !saved) {
        log::get(kScreenshotLog)->error("截图失败：{}", saved.error().message);
        show_notice("截图失败：" + saved.error().message, fsw::NoticeKind::Error, main.main_window);
        return;
    }

    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.title(name.c_str());
    chooser.directory(folder.c_str());
    chooser.preset_file(name.c_str());
    chooser.show();
}

}  // namespace orvane
