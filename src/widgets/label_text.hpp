#pragma once
// Texts shown as toolkit labels: an "@" starts a symbol there, so texts from outside (profiles,
// server text, error causes) go through this first.
#include <string>
#include <string_view>

namespace orvane {

// `text` with every "@" doubled, so that the label shows it as it is.
std::string escape_label(std::string_view text);

}  // namespace orvane
