#include "widgets/long_text_input.hpp"

#include "widgets/notice.hpp"

#include <FL/Fl.H>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

namespace orvane {

namespace {

// Below the toolkit's row of 1024 bytes, however many control characters it shows as two.
constexpr int long_text = 500;

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The longest start of `text` of at most `room` bytes that ends on a whole character.
std::string_view whole_characters(std::string_view text, std::size_t room) {
    std::size_t end = std::min(room, text.size());
    while (end > 0 && end < text.size() && (text[end] & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

template <class Base>
int LongTextInput<Base>::handle(int event) {
    if (event == FL_PASTE && paste_cut()) return 1;
    return Base::handle(event);
}

template <class Base>
void LongTextInput<Base>::draw() {
    const bool long_now = this->size() >= long_text;
    if (long_now || drew_long_) this->clear_damage(FL_DAMAGE_ALL);
    drew_long_ = long_now;
    Base::draw();
}

// The toolkit's own paste, when the text fits; else the part that fits, and the notice.
template <class Base>
bool LongTextInput<Base>::paste_cut() {
    if (this->readonly() || !Fl::event_text() || Fl::event_length() <= 0) return false;
    std::string_view pasted(Fl::event_text(), static_cast<std::size_t>(Fl::event_length()));
    // As the toolkit pastes into a one-line field: without trailing blanks and line breaks.
    if (this->input_type() != FL_MULTILINE_INPUT) {
        while (!pasted.empty() && std::isspace(static_cast<unsigned char>(pasted.back()))) pasted.remove_suffix(1);
    }
    const int replaced = std::abs(this->position() - this->mark());
    const int room = std::max(0, this->maximum_size() - (this->size() - replaced));
    if (pasted.size() <= static_cast<std::size_t>(room)) return false;
    const std::string_view kept = whole_characters(pasted, static_cast<std::size_t>(room));
    this->replace(this->position(), this->mark(), kept.data(), static_cast<int>(kept.size()));
    show_notice("粘贴的文本过长，只粘贴了前 " + std::to_string(char_count(kept)) + " 个字符（共 " +
                    std::to_string(char_count(pasted)) + " 个）",
                NoticeKind::Warning, this);
    return true;
}

template class LongTextInput<Fl_Input>;
template class LongTextInput<HandledInput>;

}  // namespace orvane
