#pragma once
// Page headers of the terminal tabs, numbered per label text for the program's run.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// Each "@"-ended piece on a line of its own; the first is numbered by how often the same text
// opened a tab ("abc(1)", "abc(2)"), and each is centred in `width` characters (code points).
std::string fit_tab_label(const std::string& text, std::size_t width = 20);

// The number the newest tab labelled `text` got; none when no tab had that label.
std::optional<std::uint64_t> tab_ordinal(const std::string& text);

}  // namespace orvane
