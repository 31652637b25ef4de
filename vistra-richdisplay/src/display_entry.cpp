#include "vistra_richdisplay/display_entry.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace vistra {

namespace {

const EntryExtras& no_extras() {
    static const EntryExtras none;
    return none;
}

const EntryPicture& no_picture() {
    static const EntryPicture none;
    return none;
}

bool holds_nothing(const EntryPicture& p) {
    return !p.pixels && !p.grey_pixels && !p.image_src && !p.cache_file && p.image_w == 0 && p.image_h == 0 &&
           p.target_w == 0 && p.target_h == 0 && p.depth == 1;
}

// The picture data of an image entry: the image's own bytes and size, or, for a picture still
// to come, no bytes and the size it is shown at (its box stays empty until then).
struct ImagePixels {
    SharedPixels pixels;
    std::int32_t w = 0, h = 0;
    std::uint8_t depth = 1;
};

ImagePixels image_pixels(const SharedImage& image, std::int32_t w, std::int32_t h) {
    if (!image) return {{}, w, h, 1};
    return {SharedPixels(image), image->w, image->h, image->depth};
}

}  // namespace

PieceList::Block* PieceList::new_block(std::uint32_t capacity) {
    void* room = ::operator new(sizeof(Block) + std::size_t{capacity} * sizeof(SharedPiece));
    return new (room) Block{0, capacity};
}

PieceList& PieceList::operator=(const PieceList& other) {
    if (this == &other) return *this;
    clear();
    if (other.empty()) return *this;
    Block* block = new_block(other.block_->size);
    std::uninitialized_copy(other.begin(), other.end(), block->items());
    block->size = other.block_->size;
    block_ = block;
    return *this;
}

PieceList& PieceList::operator=(PieceList&& other) noexcept {
    if (this != &other) {
        clear();
        block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
}

void PieceList::push_back(SharedPiece piece) {
    if (!block_ || block_->size == block_->capacity) {
        const std::uint32_t grown = block_ ? block_->capacity * 2 : 1;
        Block* block = new_block(grown);
        if (block_) {
            std::uninitialized_move(begin(), end(), block->items());
            block->size = block_->size;
            clear();
        }
        block_ = block;
    }
    std::construct_at(block_->items() + block_->size, std::move(piece));
    ++block_->size;
}

const SharedPiece& PieceList::at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("PieceList::at");
    return begin()[i];
}

void PieceList::clear() {
    if (!block_) return;
    std::destroy(begin(), end());
    ::operator delete(block_);
    block_ = nullptr;
}

DisplayEntry::DisplayEntry(const DisplayEntry& other)
    : text(other.text),
      pieces(other.pieces),
      id(other.id),
      bounds(other.bounds),
      origin(other.origin),
      bg_color(other.bg_color),
      fg_color(other.fg_color),
      size(other.size),
      font(other.font),
      underline(other.underline),
      clickable(other.clickable),
      disabled(other.disabled),
      blink(other.blink),
      expired(other.expired),
      strike(other.strike),
      is_image(other.is_image),
      starts_line(other.starts_line),
      origin_after_break(other.origin_after_break),
      origin_line_has_image(other.origin_line_has_image),
      layout_released(other.layout_released),
      keeps_layout(other.keeps_layout),
      out_of_order(other.out_of_order),
      text_grown(other.text_grown),
      extras_(other.extras_ ? std::make_unique<EntryExtras>(*other.extras_) : nullptr) {}

DisplayEntry& DisplayEntry::operator=(const DisplayEntry& other) {
    if (this != &other) *this = DisplayEntry(other);
    return *this;
}

EntryExtras::EntryExtras(const EntryExtras& other)
    : action(other.action), picture(other.picture ? std::make_unique<EntryPicture>(*other.picture) : nullptr) {}

const EntryExtras& DisplayEntry::extras() const { return extras_ ? *extras_ : no_extras(); }

EntryExtras& DisplayEntry::edit_extras() {
    if (!extras_) extras_ = std::make_unique<EntryExtras>();
    return *extras_;
}

const EntryPicture& DisplayEntry::picture() const {
    return extras_ && extras_->picture ? *extras_->picture : no_picture();
}

EntryPicture& DisplayEntry::edit_picture() {
    EntryExtras& extras = edit_extras();
    if (!extras.picture) extras.picture = std::make_unique<EntryPicture>();
    return *extras.picture;
}

void DisplayEntry::drop_empty_extras() {
    if (!extras_) return;
    if (extras_->picture && holds_nothing(*extras_->picture)) extras_->picture.reset();
    if (!extras_->action && !extras_->picture) extras_.reset();
}

std::pair<std::int32_t, std::int32_t> shown_picture_size(const DisplayEntry& entry) {
    const EntryPicture& e = entry.picture();
    if (e.target_w > 0 && e.target_h > 0) return {e.target_w, e.target_h};
    return {e.image_w, e.image_h};
}

DisplayEntry item_to_entry(DisplayItem item) {
    DisplayEntry entry;
    if (item.is_image) {
        EntryPicture& e = entry.edit_picture();
        ImagePixels picture = image_pixels(item.image, item.target_w, item.target_h);
        e.pixels = std::move(picture.pixels);
        e.image_w = picture.w;
        e.image_h = picture.h;
        e.depth = picture.depth;
        item.image.reset();
        e.target_w = item.target_w;
        e.target_h = item.target_h;
        e.image_src = std::move(item.image_src);
        e.cache_file = std::move(item.cache_file);
    }
    if (item.action) entry.edit_extras().action = std::move(item.action);
    entry.text = std::move(item.text);
    entry.bg_color = item.bg_color;
    entry.id = item.id;
    entry.font = item.font;
    entry.size = item.size;
    entry.fg_color = item.fg_color;
    entry.underline = item.underline;
    entry.clickable = item.clickable;
    entry.disabled = item.disabled;
    entry.blink = item.blink;
    entry.strike = item.strike;
    entry.is_image = item.is_image;
    return entry;
}

DisplayItem entry_to_item(const DisplayEntry& entry) {
    const EntryPicture& e = entry.picture();
    DisplayItem item;
    item.text = entry.text;
    item.image_src = e.image_src;
    item.cache_file = e.cache_file;
    item.action = entry.extras().action;
    item.bg_color = entry.bg_color;
    item.id = entry.id;
    item.font = entry.font;
    item.size = entry.size;
    item.fg_color = entry.fg_color;
    item.image_w = e.image_w;
    item.image_h = e.image_h;
    item.target_w = e.target_w;
    item.target_h = e.target_h;
    item.underline = entry.underline;
    item.clickable = entry.clickable;
    item.disabled = entry.disabled;
    item.blink = entry.blink;
    item.expired = entry.expired;
    item.strike = entry.strike;
    item.is_image = entry.is_image;
    return item;
}

}  // namespace vistra
