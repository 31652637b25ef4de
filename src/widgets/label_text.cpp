#include "widgets/label_text.hpp"

namespace orvane {

std::string escape_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '@') out += '@';
    }
    return out;
}

}  // namespace orvane
