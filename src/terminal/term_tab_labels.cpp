#include "terminal/term_tab_labels.hpp"

#include <cmath>
#include <map>
#include <mutex>

namespace orvane {

namespace {

struct LabelCounts {
    std::mutex mutex;
    std::map<std::string, std::uint64_t> next;  // the number the next tab of the text gets
};

LabelCounts& tab_ordinal_registry() {
    static LabelCounts counts;
    return counts;
}

std::uint64_t take_number(const std::string& text) {
    auto& counts = tab_ordinal_registry();
    std::lock_guard lock(counts.mutex);
    auto [it, fresh] = counts.next.try_emplace(text, 2);
    return fresh ? 1 : it->second++;
}

std::size_t code_points(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string centred(const std::string& line, std::size_t width) {
    const std::size_t count = code_points(line);
    if (count >= width) return line;
    const float d = static_cast<float>(width - count) * 0.5f;
    return std::string(static_cast<std::size_t>(std::floor(d)), ' ') + line +
           std::string(static_cast<std::size_t>(std::ceil(d)), ' ');
}

}  // namespace

std::string fit_tab_label(const std::string& text, std::size_t width) {
    std::string result;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        std::size_t at = text.find('@', start);
        const bool broken = at != std::string::npos;
        std::string line = text.substr(start, broken ? at - start : std::string::npos);
        start = broken ? at + 1 : text.size();
        if (first) {
            line += "(" + std::to_string(take_number(text)) + ")";
            first = false;
        }
        result += centred(line, width);
        if (broken) result += '\n';
    }
    return result;
}

std::optional<std::uint64_t> tab_ordinal(const std::string& text) {
    auto& counts = tab_ordinal_registry();
    std::lock_guard lock(counts.mutex);
    auto it = counts.next.find(text);
    if (it == counts.next.end()) return std::nullopt;
    return it->second - 1;
}

}  // namespace orvane
