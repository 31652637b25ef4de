#pragma once
// The stored, laid-out form of an item in a view. Entries, pieces and lines belong to the UI
// thread: layout, drawing, hit testing and the reviewer all run there, so they carry no locks.
//
// Vertical content positions grow for as long as a view lives, so they are 64-bit; horizontal
// positions and sizes stay 32-bit.
#include "vistra_richdisplay/display_item.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vistra {

using Pos = std::int64_t;  // a vertical content position

// The bounding box of one entry; shared by all of its pieces.
struct EntryBounds {
    Pos top = 0;
    Pos bottom = 0;
    std::int32_t left = 0;
    std::int32_t right = 0;
    bool operator==(const EntryBounds&) const = default;
};

struct LinePiece;

// One display line: the pieces placed on it (not owned; a piece gone is skipped).
struct VisualLine {
    std::vector<std::weak_ptr<LinePiece>> pieces;
    std::int32_t height = 1;
    bool has_image = false;
};

// A selection within a piece: characters [from, to).
using CharRange = std::pair<std::size_t, std::size_t>;

// A run of an entry's text, or its image, placed on one display line.
struct LinePiece {
    std::string text;
    std::shared_ptr<VisualLine> line;
    std::optional<CharRange> selection;
    std::shared_ptr<EntryBounds> bounds;
    std::int32_t x = 0;
    Pos y = 0;
    std::int32_t w = 0, h = 0;
    Pos top = 0;  // top of the line box at placement
    std::int32_t next_x = 0;
    Pos next_y = 0;  // where the next piece begins
    std::int32_t band_height = 1;  // background band: the entry's line height, 1 for an image
    std::int32_t text_offset = 0;  // extra downward offset of the baseline
    std::int32_t band_offset = 0;  // offset of the band from y
    Font font = 0;
    std::int32_t size = 16;
};
using SharedPiece = std::shared_ptr<LinePiece>;

// An entry's pieces: a vector in all but its size, which matters in every stored line. The count
// and the room sit ahead of the pieces in their one allocation, so an entry without pieces holds
// a null pointer and nothing else.
class PieceList {
public:
    PieceList() = default;
    PieceList(const PieceList& other) { *this = other; }
    PieceList(PieceList&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    PieceList& operator=(const PieceList& other);
    PieceList& operator=(PieceList&& other) noexcept;
    ~PieceList() { clear(); }

    std::size_t size() const { return block_ ? block_->size : 0; }
    bool empty() const { return block_ == nullptr; }
    SharedPiece& operator[](std::size_t i) { return begin()[i]; }
    const SharedPiece& operator[](std::size_t i) const { return begin()[i]; }
    const SharedPiece& at(std::size_t i) const;
    SharedPiece& front() { return begin()[0]; }
    const SharedPiece& front() const { return begin()[0]; }
    SharedPiece& back() { return end()[-1]; }
    const SharedPiece& back() const { return end()[-1]; }
    SharedPiece* begin() { return block_ ? block_->items() : nullptr; }
    SharedPiece* end() { return begin() + size(); }
    const SharedPiece* begin() const { return block_ ? block_->items() : nullptr; }
    const SharedPiece* end() const { return begin() + size(); }
    void push_back(SharedPiece piece);
    // Empties the list and frees its room.
    void clear();

private:
    // Made by the first piece and freed with the last, so a list that has one is never empty.
    struct Block {
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
        SharedPiece* items() { return reinterpret_cast<SharedPiece*>(this + 1); }
        const SharedPiece* items() const { return reinterpret_cast<const SharedPiece*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(SharedPiece) == 0);
    // Room for `capacity` pieces, none made yet.
    static Block* new_block(std::uint32_t capacity);

    Block* block_ = nullptr;
};

// A background colour or none, in the room of the colour: no colour the toolkit draws has this value.
class OptionalColor {
public:
    OptionalColor() = default;
    OptionalColor(Color color) : value_(color) {}
    OptionalColor(std::nullopt_t) {}
    OptionalColor(const std::optional<Color>& color) : value_(color.value_or(none)) {}
    bool has_value() const { return value_ != none; }
    explicit operator bool() const { return has_value(); }
    Color operator*() const { return value_; }
    Color value_or(Color other) const { return has_value() ? value_ : other; }
    operator std::optional<Color>() const { return has_value() ? std::optional<Color>(value_) : std::nullopt; }
    friend bool operator==(const OptionalColor& a, Color b) { return a.has_value() && a.value_ == b; }
    friend bool operator==(const OptionalColor& a, const OptionalColor& b) { return a.value_ == b.value_; }

private:
    static constexpr Color none = 0xFFFFFFFF;
    Color value_ = none;
};

// What an image entry has beside its box.
struct EntryPicture {
    SharedPixels pixels;
    SharedPixels grey_pixels;
    std::optional<std::string> image_src;
    std::optional<CacheFile> cache_file;
    std::int32_t image_w = 0, image_h = 0;
    std::int32_t target_w = 0, target_h = 0;
    std::uint8_t depth = 1;
};

// What few entries have: a menu, a picture. Kept out of line so that a plain line of text pays
// one pointer for all of it; the picture is apart again, so that a link pays for its menu alone.
struct EntryExtras {
    EntryExtras() = default;
    EntryExtras(const EntryExtras& other);

    std::optional<ItemAction> action;
    std::unique_ptr<EntryPicture> picture;
};

// Where an entry's layout began: enough to lay out again, from its first line on, an entry
// whose pieces were released.
struct LayoutOrigin {
    Pos next_y = 0;
    std::int32_t next_x = 0;
    std::int32_t h = 0;            // the height of the piece before it
    std::int32_t line_height = 1;  // the height of the line it continued
    std::int32_t max_width = 0;
};

struct DisplayEntry {
    DisplayEntry() = default;
    DisplayEntry(const DisplayEntry& other);
    DisplayEntry(DisplayEntry&&) noexcept = default;
    DisplayEntry& operator=(const DisplayEntry& other);
    DisplayEntry& operator=(DisplayEntry&&) noexcept = default;

    // The rare parts; an entry without them reads the defaults.
    const EntryExtras& extras() const;
    EntryExtras& edit_extras();
    const EntryPicture& picture() const;
    EntryPicture& edit_picture();
    bool has_extras() const { return extras_ != nullptr; }
    // Frees the rare parts when they hold nothing but defaults.
    void drop_empty_extras();

    std::string text;
    // The layout; empty once released (the bounds stay), laid out again when needed.
    PieceList pieces;
    std::int64_t id = 0;
    EntryBounds bounds;
    LayoutOrigin origin;
    OptionalColor bg_color;
    Color fg_color = white_index;
    std::int32_t size = 16;
    Font font : 16 = 0;  // the toolkit's font indices are small
    bool underline : 1 = false;
    bool clickable : 1 = false;
    bool disabled : 1 = false;
    bool blink : 1 = false;
    bool expired : 1 = false;
    bool strike : 1 = false;
    bool is_image : 1 = false;
    bool starts_line : 1 = false;  // its first piece opened a line of its own
    bool origin_after_break : 1 = false;     // the piece before it ended with a line break
    bool origin_line_has_image : 1 = false;  // the line it continued held a picture
    bool layout_released : 1 = false;  // its pieces were dropped; the bounds stay
    bool keeps_layout : 1 = false;     // placed by the panel screen: never laid out again
    bool out_of_order : 1 = false;  // kept by the store: its id is not above every earlier one
    bool text_grown : 1 = false;    // text went on with it: its text may hold room to spare

private:
    std::unique_ptr<EntryExtras> extras_;
};

// The size a picture is drawn at: its target size, or its own when no target was given.
std::pair<std::int32_t, std::int32_t> shown_picture_size(const DisplayEntry& entry);

// Consumes the item. The item's bold, custom_* and ansi_* flags and its image handle are not
// kept; a text item's image source and cache file are dropped.
DisplayEntry item_to_entry(DisplayItem item);

// The item a click hands to the owner: everything the entry keeps, without a picture handle.
DisplayItem entry_to_item(const DisplayEntry& entry);

}  // namespace vistra
