#pragma once
// Which of many literals a text contains, found in one pass over the text (an Aho-Corasick
// automaton over bytes), however many literals there are.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace dov {

class LiteralScan {
public:
    // The number of a literal is its place in `literals`; an empty literal is never found.
    explicit LiteralScan(const std::vector<std::string_view>& literals);

    // Calls `found(number)` at every place a literal ends in `text`.
    template <class Found>
    void scan(std::string_view text, Found found) const {
        std::uint32_t state = 0;
        for (const char c : text) {
            state = step(state, static_cast<unsigned char>(c));
            for (auto s = states_[state].outputs_begin != states_[state].outputs_end ? state : states_[state].next_output;
                 s != 0; s = states_[s].next_output) {
                for (auto o = states_[s].outputs_begin; o != states_[s].outputs_end; ++o) found(outputs_[o]);
            }
        }
    }

private:
    struct State {
        std::uint32_t edges_begin = 0, edges_end = 0;
        std::uint32_t fail = 0;
        std::uint32_t outputs_begin = 0, outputs_end = 0;
        // The nearest state down the fail links that ends a literal; 0 for none.
        std::uint32_t next_output = 0;
    };

    std::uint32_t child(std::uint32_t state, unsigned char byte) const {
        if (state == 0) return root_[byte];
        const auto& s = states_[state];
        for (auto e = s.edges_begin; e != s.edges_end; ++e)
            if (edge_bytes_[e] == byte) return edge_targets_[e];
        return 0;
    }

    std::uint32_t step(std::uint32_t state, unsigned char byte) const {
        for (;;) {
            if (const auto next = child(state, byte); next != 0 || state == 0) return next;
            state = states_[state].fail;
        }
    }

    std::array<std::uint32_t, 256> root_{};
    std::vector<State> states_;
    std::vector<unsigned char> edge_bytes_;
    std::vector<std::uint32_t> edge_targets_;
    std::vector<std::uint32_t> outputs_;
};

}  // namespace dov
