#pragma once
// The pieces of output every producer hands to a view: items, their action menus, patches of
// items already shown, and the display packets of the content pipeline. All are plain values
// that cross threads; only the UI thread turns them into stored entries.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vistra {

// A toolkit colour: below 256 an index into the colour map (56 black, 255 white), otherwise
// RGB packed as 0xRRGGBB00.
using Color = std::uint32_t;
// A toolkit font index; sizes are point sizes.
using Font = std::int32_t;

inline constexpr Color black_index = 56;
inline constexpr Color white_index = 255;

// Picture data in the byte layout of the toolkit's RGB images: rows of w pixels, `depth`
// bytes each (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA).
struct RgbImage {
    std::vector<std::uint8_t> pixels;
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::uint8_t depth = 1;
};
using SharedImage = std::shared_ptr<const RgbImage>;

// Picture bytes that never change once made, shared by every holder (an item's image, a patch,
// the live view's entry, the reviewer's copy of it): passing them on copies no pixel.
class SharedPixels {
public:
    using Bytes = std::vector<std::uint8_t>;
    SharedPixels() = default;
    SharedPixels(std::nullopt_t) {}
    SharedPixels(Bytes bytes) : bytes_(std::make_shared<const Bytes>(std::move(bytes))) {}
    // The image's own pixels, kept alive with it.
    explicit SharedPixels(const SharedImage& image)
        : bytes_(image ? std::shared_ptr<const Bytes>(image, &image->pixels) : nullptr) {}

    bool has_value() const { return bytes_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const Bytes& operator*() const { return *bytes_; }
    const Bytes* operator->() const { return bytes_.get(); }
    void reset() { bytes_.reset(); }
    // Names the storage: holders of the same bytes give the same value.
    const void* storage() const { return bytes_.get(); }
    long holders() const { return bytes_.use_count(); }

    friend bool operator==(const SharedPixels& a, const Bytes& b) { return a.bytes_ && *a.bytes_ == b; }
    friend bool operator==(const SharedPixels& a, const SharedPixels& b) {
        return a.bytes_ == b.bytes_ || (a.bytes_ && b.bytes_ && *a.bytes_ == *b.bytes_);
    }

private:
    std::shared_ptr<const Bytes> bytes_;
};

// The local copy of a downloaded picture.
struct CacheFile {
    std::string path;
    std::uint8_t loaded = 0;
    bool operator==(const CacheFile&) const = default;
};

// One menu entry: its label and the command it stands for.
struct ActionItem {
    std::string desc;
    std::string cmd;
    bool operator==(const ActionItem&) const = default;
};

// The menu of a clickable piece.
struct ItemAction {
    std::string title;               // shown as the piece's description
    std::vector<ActionItem> items;   // menu order
    std::optional<std::string> chosen_cmd;  // set by the view to the entry the user picked
    std::optional<std::string> expire;      // expiry name of a link
    bool prompt = false;
    bool operator==(const ItemAction&) const = default;
};

struct DisplayItem {
    std::string text;
    std::optional<std::string> image_src;
    std::optional<CacheFile> cache_file;
    std::optional<ItemAction> action;
    std::optional<Color> bg_color;
    std::int64_t id = 0;
    SharedImage image;
    Font font = 0;
    std::int32_t size = 16;
    Color fg_color = white_index;
    std::int32_t image_w = 0, image_h = 0;
    std::int32_t target_w = 0, target_h = 0;
    bool underline = false;
    bool bold = false;  // the colour is already the bright one; read by the remote-watch feed
    bool clickable = false;
    bool disabled = false;
    bool blink = false;
    bool expired = false;
    bool strike = false;
    bool is_image = false;
    bool custom_font = false;   // keep font and size instead of the view's defaults
    bool custom_color = false;  // keep fg_color instead of the view's default
    std::uint8_t ansi_fg = 0, ansi_bg = 0;  // palette position 1..8 the colours came from; 0 none
    std::uint8_t relative_size = 0;  // a heading's size against the view's: 1 SMALL, 2 H6 .. 7 H1; 0 none
};

// A text item with the defaults: a fresh id, font 0, size 16, white, no flags.
DisplayItem new_text_item(std::string text);
// An image item without text (producers then give it "loading..." with set_item_text).
DisplayItem new_image_item(SharedImage image, std::int32_t image_w, std::int32_t image_h,
                           std::int32_t target_w, std::int32_t target_h,
                           std::optional<std::string> image_src);
DisplayItem set_item_text(DisplayItem item, std::string text);
// With an action the piece becomes an underlined, clickable link; without, it loses its menu
// and is marked disabled.
void set_item_action(DisplayItem& item, std::optional<ItemAction> action);
ActionItem new_action_item(std::string desc, std::string cmd);

// The item of a data packet, held in place: a packet costs no allocation of its own, and the
// producers' batches of packets are vectors of values.
class ItemBox {
public:
    explicit ItemBox(DisplayItem item) : item_(std::move(item)) {}

    DisplayItem& operator*() { return item_; }
    const DisplayItem& operator*() const { return item_; }
    DisplayItem* operator->() { return &item_; }
    const DisplayItem* operator->() const { return &item_; }

private:
    DisplayItem item_;
};

ItemBox box_item(DisplayItem item);

// A change to a shown item, found by its id; absent fields leave the stored value.
struct ItemPatch {
    std::optional<std::string> text{};
    SharedPixels pixels{};
    std::optional<CacheFile> cache_file{};
    std::optional<ItemAction> action{};  // with no items it removes the stored action
    std::optional<Color> fg_color{}, bg_color{};
    std::optional<std::int32_t> image_w{}, image_h{}, target_w{}, target_h{};
    std::int64_t id = 0;
    std::optional<bool> clickable{}, underline{}, disabled{}, strike{}, blink{}, expired{};
    std::uint8_t depth = 0;  // bytes per pixel of `pixels`; 0 keeps the stored value
};

// The shared handle through which a view answers a cursor-position request. The function must
// be safe to call from the UI thread while its maker lives on another.
class CprCallback {
public:
    using Function = std::function<void(std::string)>;
    explicit CprCallback(Function function)
        : function_(std::make_shared<const Function>(std::move(function))) {}
    void operator()(std::string answer) const { (*function_)(std::move(answer)); }
    // Live holders of the handle.
    long holders() const { return function_.use_count(); }

private:
    std::shared_ptr<const Function> function_;
};

namespace packet {
struct Data { ItemBox item; };
struct EraseLine { std::uint8_t n = 0; };
struct EraseDisplay { std::uint8_t n = 0; };
struct CursorUp { std::uint64_t count = 0; };
struct CursorDown { std::uint64_t count = 0; };
struct CursorBack { std::uint64_t count = 0; };
struct CursorForward { std::uint64_t count = 0; };
struct CursorNextLine { std::uint64_t count = 0; };
struct CursorPrevLine { std::uint64_t count = 0; };
struct CursorColumn { std::uint64_t column = 0; };
struct CursorPosition { std::uint64_t row = 0, column = 0; };
struct SetMode { std::string param; bool on = false; };
struct Expire { std::string name; };
struct RemoteFlowControl { std::uint8_t value = 0; };
struct ReportCursorPosition { CprCallback callback; };
struct PanelFlowEnd {};
}  // namespace packet

// One display instruction; the alternatives keep this order.
using DisplayPacket =
    std::variant<packet::Data, packet::EraseLine, packet::EraseDisplay, packet::CursorUp,
                 packet::CursorDown, packet::CursorBack, packet::CursorForward,
                 packet::CursorNextLine, packet::CursorPrevLine, packet::CursorColumn,
                 packet::CursorPosition, packet::SetMode, packet::Expire,
                 packet::RemoteFlowControl, packet::ReportCursorPosition, packet::PanelFlowEnd>;

inline DisplayPacket data_packet(DisplayItem item) { return packet::Data{box_item(std::move(item))}; }

// Writes the packet's text form (the history files hold it): a Data item's text unchanged,
// control packets as their escape sequences.
void fmt_display_packet(std::ostream& out, const DisplayPacket& packet);

}  // namespace vistra
