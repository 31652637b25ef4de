#include "literal_scan.hpp"

#include <algorithm>
#include <utility>

namespace dov {
namespace {

// The automaton while it is built: a trie whose states keep their own lists.
struct Trie {
    std::vector<std::vector<std::pair<unsigned char, std::uint32_t>>> edges{1};
    std::vector<std::vector<std::uint32_t>> outputs{1};

    std::uint32_t child(std::uint32_t state, unsigned char byte) const {
        for (const auto& [b, target] : edges[state])
            if (b == byte) return target;
        return 0;
    }

    void insert(std::string_view literal, std::uint32_t number) {
        std::uint32_t state = 0;
        for (const char c : literal) {
            const auto byte = static_cast<unsigned char>(c);
            auto next = child(state, byte);
            if (next == 0) {
                next = static_cast<std::uint32_t>(edges.size());
                edges[state].emplace_back(byte, next);
                edges.emplace_back();
                outputs.emplace_back();
            }
            state = next;
        }
        outputs[state].push_back(number);
    }
};

}  // namespace

LiteralScan::LiteralScan(const std::vector<std::string_view>& literals) {
    Trie trie;
    for (std::uint32_t n = 0; n < literals.size(); ++n)
        if (!literals[n].empty()) trie.insert(literals[n], n);
    states_.resize(trie.edges.size());
    for (const auto& [byte, target] : trie.edges[0]) root_[byte] = target;
    // Breadth first, so a state's fail link is settled before its children need it.
    std::vector<std::uint32_t> order{0};
    for (std::size_t at = 0; at < order.size(); ++at) {
        const auto state = order[at];
        for (const auto& [byte, target] : trie.edges[state]) {
            order.push_back(target);
            if (state == 0) continue;
            auto fail = states_[state].fail;
            while (fail != 0 && trie.child(fail, byte) == 0) fail = states_[fail].fail;
            states_[target].fail = trie.child(fail, byte);
        }
    }
    for (const auto state : order) {
        auto& s = states_[state];
        auto edges = trie.edges[state];
        std::sort(edges.begin(), edges.end());
        s.edges_begin = static_cast<std::uint32_t>(edge_bytes_.size());
        for (const auto& [byte, target] : edges) {
            edge_bytes_.push_back(byte);
            edge_targets_.push_back(target);
        }
        s.edges_end = static_cast<std::uint32_t>(edge_bytes_.size());
        s.outputs_begin = static_cast<std::uint32_t>(outputs_.size());
        outputs_.insert(outputs_.end(), trie.outputs[state].begin(), trie.outputs[state].end());
        s.outputs_end = static_cast<std::uint32_t>(outputs_.size());
        if (state == 0) continue;
        const auto& fail = states_[s.fail];
        s.next_output = !trie.outputs[s.fail].empty() ? s.fail : fail.next_output;
    }
}

}  // namespace dov
