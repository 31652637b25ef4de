// Lays out a run of entries of arbitrary text, sizes and widths: must always terminate, and every
// entry must end up with pieces and sane bounds.
#include "vistra_richdisplay/layout.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    using namespace vistra;
    const std::int32_t max_width = static_cast<std::int8_t>(data[0]) * 4;
    FixedMeasurer measurer(data[1] % 40, data[2] % 80, 18);
    LinePiece cursor = new_layout_cursor(16);
    std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
    // Entries are separated by 0 bytes; an entry starting with 1 is an image of the next two
    // bytes' size, otherwise its first byte is its text size.
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find('\0', start);
        if (end == std::string::npos) end = rest.size();
        const std::string chunk = rest.substr(start, end - start);
        start = end + 1;
        DisplayEntry entry;
        if (chunk.size() >= 3 && chunk[0] == 1) {
            entry.is_image = true;
            entry.edit_picture().target_w = static_cast<unsigned char>(chunk[1]);
            entry.edit_picture().target_h = static_cast<unsigned char>(chunk[2]);
        } else if (!chunk.empty()) {
            entry.size = static_cast<unsigned char>(chunk[0]) % 64;
            entry.text = chunk.substr(1);
        }
        SharedPiece last = layout_entry(entry, cursor, max_width, "A", measurer);
        if (!last || entry.pieces.empty() || entry.bounds.bottom < entry.bounds.top) std::abort();
        cursor = cursor_after(*last);
    }
    return 0;
}
