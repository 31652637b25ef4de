#include "vistra_richdisplay/display_entry.hpp"

#include <algorithm>
#include <cstddef>

namespace vistra {

std::pair<std::int32_t, std::int32_t> shown_picture_size(const DisplayEntry& entry) {
    if (entry.target_w > 0 && entry.target_h > 0) return {entry.target_w, entry.target_h};
    return {entry.image_w, entry.image_h};
}

DisplayEntry item_to_entry(DisplayItem item) {
    DisplayEntry entry;
    if (item.is_image) {
        // A picture still to come keeps only its size: its box stays empty until then.
        if (item.image) {
            entry.pixels = SharedPixels(item.image);
            entry.image_w = item.image->w;
            entry.image_h = item.image->h;
            entry.depth = item.image->depth;
        } else {
            entry.image_w = item.target_w;
            entry.image_h = item.target_h;
            entry.depth = 1;
        }
        item.image.reset();
        entry.target_w = item.target_w;
        entry.target_h = item.target_h;
        entry.image_src = std::move(item.image_src);
        entry.cache_file = std::move(item.cache_file);
    }
    entry.text = std::move(item.text);
    entry.action = std::move(item.action);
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
    DisplayItem item;
    item.text = entry.text;
    item.image_src = entry.image_src;
    item.cache_file = entry.cache_file;
    item.action = entry.action;
    item.bg_color = entry.bg_color;
    item.id = entry.id;
    item.font = entry.font;
    item.size = entry.size;
    item.fg_color = entry.fg_color;
    item.image_w = entry.image_w;
    item.image_h = entry.image_h;
    item.target_w = entry.target_w;
    item.target_h = entry.target_h;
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
