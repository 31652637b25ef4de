#pragma once
// Small pieces several parts of the client share: the names the script editors complete, and
// the bold face of a toolkit font.
#include <FL/Enumerations.H>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace dov {

// A name known to scripts and its three attribute bytes, whose meaning is the script engine's.
struct ScriptName {
    std::string name;
    std::array<std::uint8_t, 3> attributes{};
    bool operator==(const ScriptName&) const = default;
};

struct ScriptNameList {
    std::shared_mutex lock;
    std::vector<ScriptName> names;
};

// The process-wide list, made empty on first use.
std::shared_ptr<ScriptNameList> script_name_list();

// Whether a toolkit font is a bold face, and the bold face of a font's family.
inline namespace strip_font_style {

// Whether the toolkit's display name of `font` ends in " bold", " bold italic", " Bold" or
// " Bold Italic".
bool is_bold_font(Fl_Font font);

// The font of the same family with bold added; a bold font is itself. 0 when the toolkit knows
// no such font.
Fl_Font bold_font_of(Fl_Font font);

}  // namespace strip_font_style

// A duration in its largest unit that keeps a non-zero integer part, among s, ms, µs and ns,
// with its fraction and no trailing zeros: 1.5s, 12.345678ms, 980ns.
std::string duration_text(std::chrono::nanoseconds duration);

}  // namespace dov
