#include "vistra_richdisplay/image_patch.hpp"

#include "platform/log.hpp"
#include "platform/result.hpp"
#include "platform/svg_image.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <stb/stb_image.h>
#include <webp/decode.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <utility>

namespace vistra {

namespace {

// Pictures from outside larger than this are refused before they are decoded: one costs at
// most 16 MiB of pixels.
constexpr int max_decoded_side = 2048;
constexpr std::uintmax_t max_file_bytes = 64u << 20;
// An SVG document is drawn from its text: past this size, or this time, it is refused.
constexpr std::size_t max_svg_bytes = 4u << 20;
constexpr std::chrono::milliseconds max_svg_drawing{3000};

using Decoded = orvane::Result<RgbImage, orvane::GeneralError>;


bool ends_with_svg(std::string path) {
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".svg") == 0;
}

orvane::Result<std::string, orvane::GeneralError> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return orvane::fail("无法打开文件");
    const auto size = static_cast<std::uintmax_t>(in.tellg());
    if (size > max_file_bytes) return orvane::fail("文件过大");
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return orvane::fail("读取失败");
    return bytes;
}

bool fits(int w, int h) { return w > 0 && h > 0 && w <= max_decoded_side && h <= max_decoded_side; }

Decoded decode_svg(const std::string& bytes) {
    if (bytes.size() > max_svg_bytes) return orvane::fail("SVG 文件过大");
    auto svg = orvane::draw_svg_picture(bytes, max_decoded_side, max_svg_drawing);
    if (!svg) return orvane::fail(svg.error().message);
    return RgbImage{std::move(svg->rgba), svg->w, svg->h, 4};
}

bool is_webp(const std::string& bytes) {
    return bytes.size() >= 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0;
}

Decoded decode_webp(const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int w = 0, h = 0;
    if (!WebPGetInfo(data, bytes.size(), &w, &h)) return orvane::fail("WebP 文件头无效");
    if (!fits(w, h)) return orvane::fail("图片尺寸超出范围");
    std::unique_ptr<std::uint8_t, void (*)(void*)> pixels(WebPDecodeRGBA(data, bytes.size(), &w, &h), WebPFree);
    if (!pixels) return orvane::fail("WebP 解码失败");
    const std::size_t n = static_cast<std::size_t>(w) * h * 4;
    return RgbImage{{pixels.get(), pixels.get() + n}, w, h, 4};
}

// PNG, JPEG, GIF (its first frame), BMP and the other formats of stb_image.
Decoded decode_general(const std::string& bytes) {
    if (is_webp(bytes)) return decode_webp(bytes);
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &n)) return orvane::fail(stbi_failure_reason());
    if (!fits(w, h)) return orvane::fail("图片尺寸超出范围");
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, length, &w, &h, &n, 0),
                                                     stbi_image_free);
    if (!pixels) return orvane::fail(stbi_failure_reason());
    const std::size_t size = static_cast<std::size_t>(w) * h * n;
    return RgbImage{{pixels.get(), pixels.get() + size}, w, h, static_cast<std::uint8_t>(n)};
}

std::int32_t clamp_side(std::int32_t v) { return std::clamp(v, 0, max_picture_side); }

ItemAction image_menu() {
    return ItemAction{"", {{"刷新", "refresh"}, {"复制地址", "copy_url"}, {"另存为", "save_as"}}, {}, {}, false};
}

void set_default_pointer() {
    if (Fl_Window* window = Fl::first_window()) window->cursor(FL_CURSOR_DEFAULT);
}

// The entry's grey look: the twin's when it greys the very same picture, so a picture expired in
// the live view and its reviewer has one grey copy.
SharedPixels grey_of(const DisplayEntry& entry, const DisplayEntry* twin) {
    const EntryPicture& e = entry.picture();
    if (twin) {
        const EntryPicture& t = twin->picture();
        if (t.grey_pixels && t.pixels.storage() == e.pixels.storage() && t.image_w == e.image_w &&
            t.image_h == e.image_h && t.depth == e.depth)
            return t.grey_pixels;
    }
    return make_grey_pixels(*e.pixels, e.image_w, e.image_h, e.depth);
}

const DisplayEntry* twin_in(const EntryStore* twins, std::int64_t id) {
    if (!twins) return nullptr;
    const auto index = twins->find(id);
    return index ? &(*twins)[*index] : nullptr;
}

}  // namespace

ItemPatch image_file_patch(const std::string& path, std::int64_t id, std::int32_t target_w,
                           std::int32_t target_h) {
    ItemPatch patch;
    patch.id = id;
    auto bytes = read_file(path);
    Decoded decoded = !bytes ? Decoded(orvane::fail(bytes.error()))
                             : ends_with_svg(path) ? decode_svg(*bytes) : decode_general(*bytes);
    if (!decoded) {
        orvane::log::get("vistra_richdisplay")
            ->error("加载或解码图片失败：{} {}", path, decoded.error().message);
        patch.text = "decoding failed";
        return patch;
    }
    patch = set_patch_image(std::move(patch), std::move(decoded).value(), target_w, target_h);
    patch.text = std::string();  // the "loading..." caption would be drawn over the picture
    patch.cache_file = CacheFile{path, 1};
    patch.action = image_menu();
    return patch;
}

ItemPatch set_patch_image(ItemPatch patch, std::optional<RgbImage> image, std::int32_t target_w,
                          std::int32_t target_h) {
    if (image) {
        patch.pixels = std::move(image->pixels);
        patch.image_w = image->w;
        patch.image_h = image->h;
        patch.depth = image->depth;
    }
    patch.target_w = clamp_side(target_w);
    patch.target_h = clamp_side(target_h);
    return patch;
}

ItemPatch set_patch_text(ItemPatch patch, std::string text) {
    patch.text = std::move(text);
    return patch;
}

void apply_patch_to_entry(const ItemPatch& patch, DisplayEntry& entry, const DisplayEntry* twin) {
    if (patch.clickable) {
        entry.clickable = *patch.clickable;
        if (!entry.clickable) set_default_pointer();
    }
    if (patch.underline) entry.underline = *patch.underline;
    if (patch.disabled) entry.disabled = *patch.disabled;
    if (patch.text) entry.text = *patch.text;
    if (patch.fg_color) entry.fg_color = *patch.fg_color;
    if (patch.bg_color) entry.bg_color = *patch.bg_color;
    if (patch.strike) entry.strike = *patch.strike;
    if (patch.blink) entry.blink = *patch.blink;
    if (patch.pixels) {
        EntryPicture& e = entry.edit_picture();
        if (patch.depth != 0) e.depth = patch.depth;
        if (patch.target_w) e.target_w = *patch.target_w;
        if (patch.target_h) e.target_h = *patch.target_h;
        if (patch.image_w) e.image_w = *patch.image_w;
        if (patch.image_h) e.image_h = *patch.image_h;
        e.pixels = patch.pixels;
        if (e.grey_pixels) e.grey_pixels = grey_of(entry, twin);
    }
    if (patch.cache_file) entry.edit_picture().cache_file = *patch.cache_file;
    if (patch.action) {
        if (patch.action->items.empty()) {
            if (entry.has_extras()) entry.edit_extras().action.reset();
        } else {
            entry.edit_extras().action = *patch.action;
        }
    }
    if (patch.expired) {
        if (*patch.expired)
            mark_expired(entry, twin);
        else
            entry.expired = false;
    }
}

void mark_expired(DisplayEntry& entry, const DisplayEntry* twin) {
    entry.expired = true;
    if (entry.is_image && !entry.picture().grey_pixels && entry.picture().pixels)
        entry.edit_picture().grey_pixels = grey_of(entry, twin);
}

void expire_actions(EntryStore& store, const std::string& name, const EntryStore* twins) {
    for (std::size_t i = 0; i < store.size(); ++i) {
        DisplayEntry& entry = store[i];
        const std::optional<ItemAction>& action = entry.extras().action;
        if (!action || action->expire != name) continue;
        entry.edit_extras().action.reset();
        entry.clickable = false;
        entry.disabled = true;
        entry.strike = true;
        mark_expired(entry, twin_in(twins, entry.id));
    }
}

void drop_oldest_pictures(std::initializer_list<EntryStore*> stores, std::uint64_t limit) {
    // Each storage once, in the order of its first holder.
    std::vector<std::pair<const void*, std::uint64_t>> pictures;
    std::unordered_set<const void*> seen;
    std::uint64_t total = 0;
    for (const EntryStore* store : stores)
        for (const DisplayEntry& entry : *store) {
            const EntryPicture& e = entry.picture();
            if (!entry.is_image || !e.pixels || !seen.insert(e.pixels.storage()).second) continue;
            const std::uint64_t n = static_cast<std::uint64_t>(std::max(e.image_w, 0)) *
                                    static_cast<std::uint64_t>(std::max(e.image_h, 0));
            pictures.emplace_back(e.pixels.storage(), n);
            total += n;
        }
    if (total <= limit) return;
    std::unordered_set<const void*> dropped;
    for (std::size_t i = 0; i < pictures.size() && total > limit; ++i) {
        dropped.insert(pictures[i].first);
        total -= pictures[i].second;
    }
    for (EntryStore* store : stores)
        for (std::size_t i = 0; i < store->size(); ++i) {
            DisplayEntry& entry = (*store)[i];
            if (!entry.picture().pixels || !dropped.contains(entry.picture().pixels.storage())) continue;
            entry.edit_picture().pixels.reset();
            entry.edit_picture().grey_pixels.reset();
        }
}

std::vector<std::uint8_t> make_grey_pixels(const std::vector<std::uint8_t>& pixels, std::int32_t w,
                                           std::int32_t h, std::uint8_t depth) {
    const std::size_t n = static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0));
    const std::size_t d = depth >= 2 && depth <= 4 ? depth : 1;
    if (pixels.size() < n * d) return {};
    auto grey = [&](std::size_t i) {
        const std::uint8_t* p = pixels.data() + i * d;
        return static_cast<std::uint8_t>((306u * p[0] + 601u * p[1] + 116u * p[2]) >> 10);
    };
    std::vector<std::uint8_t> out;
    out.reserve(d == 2 || d == 4 ? 2 * n : n);
    for (std::size_t i = 0; i < n; ++i) switch (d) {
            case 2: out.push_back(128); out.push_back(pixels[i * 2 + 1]); break;
            case 3: out.push_back(grey(i)); break;
            case 4: out.push_back(grey(i)); out.push_back(pixels[i * 4 + 3]); break;
            default: out.push_back(128); break;
        }
    return out;
}

}  // namespace vistra
