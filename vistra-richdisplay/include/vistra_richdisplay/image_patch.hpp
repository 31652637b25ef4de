#pragma once
// Patches that change an item already shown (a picture that arrived, a failed download, an
// expired link), and the grey look of expired pictures.
#include "vistra_richdisplay/display_entry.hpp"
#include "vistra_richdisplay/display_item.hpp"
#include "vistra_richdisplay/entry_store.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vistra {

// Largest picture side taken from outside; larger sizes are clamped to it.
inline constexpr std::int32_t max_picture_side = 2048;

// The patch for item `id` from a picture file (PNG, JPEG, GIF, WebP, SVG): its pixels, the
// image menu and the cache file; "decoding failed" as text when the file cannot be read.
ItemPatch image_file_patch(const std::string& path, std::int64_t id, std::int32_t target_w,
                           std::int32_t target_h);
// Fills the picture in; without an image only the target size is set. Sizes are clamped to
// 0 .. max_picture_side.
ItemPatch set_patch_image(ItemPatch patch, std::optional<RgbImage> image, std::int32_t target_w,
                          std::int32_t target_h);
ItemPatch set_patch_text(ItemPatch patch, std::string text);

// Applies the given fields of the patch to the entry. `twin` is the same item in another store
// (the live view's entry for a reviewer's copy), patched first: its grey pixels are taken, not
// made again, when it shows the same picture.
void apply_patch_to_entry(const ItemPatch& patch, DisplayEntry& entry, const DisplayEntry* twin = nullptr);
// Marks the entry expired; a picture gets its grey pixels, the twin's when it has them.
void mark_expired(DisplayEntry& entry, const DisplayEntry* twin = nullptr);
// Removes the actions whose expiry name is `name`: the entries become disabled, struck out and
// expired. `twins` holds the same items, already expired, whose grey pixels are shared.
void expire_actions(EntryStore& store, const std::string& name, const EntryStore* twins = nullptr);

// The pictures of one view and its reviewer hold at most this many pixels together.
inline constexpr std::uint64_t max_view_picture_pixels = std::uint64_t{64} << 20;
// Past `limit` pixels of pictures in the stores together, the oldest pictures lose their pixels
// in every store and keep an empty box of their size. Pixels that several entries share count
// once. The stores come oldest first: a reviewer's copy before its live view.
void drop_oldest_pictures(std::initializer_list<EntryStore*> stores, std::uint64_t limit = max_view_picture_pixels);

// The grey version of w x h pixels of `depth` bytes: 1 byte per pixel for depth 1 and 3, grey
// and alpha for 2 and 4. A list shorter than w x h x depth gives an empty result.
std::vector<std::uint8_t> make_grey_pixels(const std::vector<std::uint8_t>& pixels, std::int32_t w,
                                           std::int32_t h, std::uint8_t depth);

}  // namespace vistra
