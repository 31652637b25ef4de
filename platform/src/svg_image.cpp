#include "platform/svg_image.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr int kMaxSide = 4096;

int clamp_side(int pixels) { return std::clamp(pixels, 1, kMaxSide); }

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

std::string message_of(const GError* error) { return error ? error->message : "未知错误"; }

}  // namespace

struct SvgImage::Document {
    Document(RsvgHandle* h, double w, double ht) : handle(h), width(w), height(ht) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    ~Document() { g_object_unref(handle); }

    RsvgHandle* handle;
    double width, height;  // in document pixels
};

namespace {

// Straight (not premultiplied) R, G, B, A bytes from one premultiplied cairo pixel.
void unpremultiply(std::uint32_t argb, unsigned char* out) {
    const unsigned a = argb >> 24;
    if (a == 0) {
        std::memset(out, 0, 4);
        return;
    }
    const unsigned channels[3] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF};
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<unsigned char>(std::min(255u, (channels[i] * 255 + a / 2) / a));
    out[3] = static_cast<unsigned char>(a);
}

Result<std::unique_ptr<unsigned char[]>> render(const SvgImage::Document& doc, int w, int h) {
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return orvane::fail(std::string("SVG 图像渲染失败：") +
                    cairo_status_to_string(cairo_surface_status(surface.get())));
    {
        std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(surface.get()), cairo_destroy);
        cairo_scale(cr.get(), w / doc.width, h / doc.height);
        const RsvgRectangle viewport{0, 0, doc.width, doc.height};
        GError* raw = nullptr;
        if (!rsvg_handle_render_document(doc.handle, cr.get(), &viewport, &raw)) {
            ErrorPtr error(raw);
            return orvane::fail("SVG 图像渲染失败：" + message_of(error.get()));
        }
    }
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    auto pixels = std::make_unique<unsigned char[]>(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = data + static_cast<size_t>(y) * stride;
        for (int x = 0; x < w; ++x) {
            std::uint32_t argb;  // native-endian word: the byte order follows the machine
            std::memcpy(&argb, row + x * 4, 4);
            unpremultiply(argb, pixels.get() + (static_cast<size_t>(y) * w + x) * 4);
        }
    }
    return pixels;
}

Result<std::pair<double, double>> document_size(RsvgHandle* handle) {
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        gboolean has_w, has_h, has_box;
        RsvgLength lw, lh;
        RsvgRectangle box;
        rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
        if (has_box) {
            w = box.width;
            h = box.height;
        }
    }
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return orvane::fail("SVG 图像解析失败：没有可用的尺寸");
    return std::pair{w, h};
}

Result<std::shared_ptr<const SvgImage::Document>> parse_document(std::string_view svg) {
    GError* raw = nullptr;
    // No base file or address: librsvg then refuses every outside reference.
    RsvgHandle* handle = rsvg_handle_new_from_data(
        reinterpret_cast<const guint8*>(svg.empty() ? "" : svg.data()), svg.size(), &raw);
    ErrorPtr error(raw);
    if (!handle) return orvane::fail("SVG 图像解析失败：" + message_of(error.get()));
    auto size = document_size(handle);
    if (!size) {
        g_object_unref(handle);
        return orvane::fail(size.error());
    }
    return std::make_shared<const SvgImage::Document>(handle, size->first, size->second);
}

// What the drawing child leaves in the page it shares with its parent, the pixels after it.
struct DrawnPicture {
    enum State : int { nothing = 0, drawn = 1, refused = 2 };
    State state = nothing;  // nothing: the child ended before it was done
    int w = 0;
    int h = 0;
    char message[512] = {};
};

void refuse_in_child(DrawnPicture& out, const std::string& message) {
    const std::size_t n = std::min(message.size(), sizeof out.message - 1);
    std::memcpy(out.message, message.data(), n);
    out.state = DrawnPicture::refused;
}

// Caps the child's address space at what it has (the parent's, copied) and `budget` more; an
// allocation past it fails, and the child ends before it has drawn.
void cap_memory(std::size_t budget) {
    char text[64] = {};
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) ::_exit(1);
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const unsigned long long pages = n > 0 ? std::strtoull(text, nullptr, 10) : 0;
    if (pages == 0) ::_exit(1);  // no cap, no drawing
    const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + budget;
    const rlimit limit{size, size};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(1);
}

void draw_in_child(std::string_view svg, int max_side, std::size_t memory_limit, DrawnPicture& out,
                   unsigned char* pixels) {
    cap_memory(memory_limit);
    auto doc = parse_document(svg);
    if (!doc) return refuse_in_child(out, doc.error().message);
    if ((*doc)->width > max_side || (*doc)->height > max_side) {
        return refuse_in_child(out, "图片尺寸超出范围：" + std::to_string(std::lround((*doc)->width)) + "x" +
                                        std::to_string(std::lround((*doc)->height)));
    }
    const int w = clamp_side(static_cast<int>(std::ceil((*doc)->width)));
    const int h = clamp_side(static_cast<int>(std::ceil((*doc)->height)));
    auto drawn = render(**doc, w, h);
    if (!drawn) return refuse_in_child(out, drawn.error().message);
    std::memcpy(pixels, drawn->get(), static_cast<std::size_t>(w) * h * 4);
    out.w = w;
    out.h = h;
    out.state = DrawnPicture::drawn;
}

// Whether the child ended within `limit`; it is reaped either way.
bool ended_in_time(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int watch = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));  // -1 before Linux 5.3
    for (;;) {
        if (::waitpid(child, nullptr, WNOHANG) == child) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            if (watch >= 0) ::close(watch);
            return false;
        }
        if (watch >= 0) {
            pollfd ended{watch, POLLIN, 0};
            ::poll(&ended, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
    if (watch >= 0) ::close(watch);
    return true;
}

struct SharedPage {
    void* bytes;
    std::size_t size;
    ~SharedPage() {
        if (bytes != MAP_FAILED) ::munmap(bytes, size);
    }
};

}  // namespace

Result<SvgPicture> draw_svg_picture(std::string_view svg, int max_side, std::chrono::milliseconds time_limit,
                                    std::size_t memory_limit) {
    max_side = clamp_side(max_side);
    const std::size_t pixel_bytes = static_cast<std::size_t>(max_side) * max_side * 4;
    SharedPage page{::mmap(nullptr, sizeof(DrawnPicture) + pixel_bytes, PROT_READ | PROT_WRITE,
                           MAP_SHARED | MAP_ANONYMOUS, -1, 0),
                    sizeof(DrawnPicture) + pixel_bytes};
    if (page.bytes == MAP_FAILED) return orvane::fail(std::string("SVG 图像渲染失败：") + std::strerror(errno));
    auto* out = new (page.bytes) DrawnPicture{};
    auto* pixels = static_cast<unsigned char*>(page.bytes) + sizeof(DrawnPicture);
    const pid_t child = ::fork();
    if (child < 0) return orvane::fail(std::string("SVG 图像渲染失败：") + std::strerror(errno));
    if (child == 0) {
        draw_in_child(svg, max_side, memory_limit, *out, pixels);
        ::_exit(0);  // no exit handlers: they belong to the parent
    }
    if (!ended_in_time(child, time_limit)) {
        return orvane::fail("SVG 图像绘制超过 " + std::to_string(time_limit.count()) + " 毫秒");
    }
    if (out->state == DrawnPicture::refused) return orvane::fail(std::string(out->message));
    if (out->state != DrawnPicture::drawn) return orvane::fail("SVG 图像渲染失败：绘制进程意外结束（内存不足或出错）");
    const std::size_t n = static_cast<std::size_t>(out->w) * out->h * 4;
    return SvgPicture{{pixels, pixels + n}, out->w, out->h};
}

Result<std::unique_ptr<SvgImage>> SvgImage::from_text(std::string_view svg) {
    auto parsed = parse_document(svg);
    if (!parsed) return orvane::fail(parsed.error());
    auto doc = std::move(*parsed);
    const int w = clamp_side(static_cast<int>(std::ceil(doc->width)));
    const int h = clamp_side(static_cast<int>(std::ceil(doc->height)));
    auto pixels = render(*doc, w, h);
    if (!pixels) return orvane::fail(pixels.error());
    return std::unique_ptr<SvgImage>(new SvgImage(std::move(doc), std::move(*pixels), w, h));
}

SvgImage::SvgImage(std::shared_ptr<const Document> document,
                   std::unique_ptr<unsigned char[]> pixels, int w, int h)
    : Fl_RGB_Image(pixels.get(), w, h, 4), document_(std::move(document)) {
    pixels.release();
    alloc_array = 1;  // the base class deletes the pixels with delete[]
}

void SvgImage::take_pixels(std::unique_ptr<unsigned char[]> pixels, int w, int h) {
    uncache();
    if (alloc_array) delete[] array;
    array = pixels.release();
    alloc_array = 1;
    Fl_Image::w(w);
    Fl_Image::h(h);
}

void SvgImage::resize(int w, int h) {
    w = clamp_side(w);
    h = clamp_side(h);
    if (auto pixels = render(*document_, w, h)) take_pixels(std::move(*pixels), w, h);
}

Fl_Image* SvgImage::copy(int w, int h) {
    w = clamp_side(w);
    h = clamp_side(h);
    auto pixels = render(*document_, w, h);
    if (!pixels) return Fl_RGB_Image::copy(w, h);
    return new SvgImage(document_, std::move(*pixels), w, h);
}

}  // namespace orvane
