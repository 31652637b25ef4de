#include "platform/label_text.hpp"

namespace orvane {

std::string escape_label(std::string_view text, LabelUse use) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '@' || (c == '&' && use == LabelUse::menu_item)) out += c;
    }
    return out;
}

}  // namespace orvane
