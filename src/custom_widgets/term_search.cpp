#include "custom_widgets/term_search.hpp"

#include "platform/log.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>

#include <cstring>

namespace orvane {

namespace {

constexpr Fl_Color search_hint_grey = 0xC0C0C000;

bool focus_command_input(HandledInput& field) {
    Fl_Group* row = field.parent();
    if (!row || row->children() < 2) return false;
    Fl_Widget* command_input = row->child(1);
    if (!command_input->take_focus()) {
        SPDLOG_LOGGER_ERROR(log::get("orvane::custom_widgets::term_search"), "当前命令行获取焦点时出错!");
        return false;
    }
    return true;
}

}  // namespace

void install_term_search(TermSearch search) {
    search.field->set_event_handler([search](Fl_Input&, int event) { return on_term_search_event(search, event); });
}

bool on_term_search_event(const TermSearch& search, int event) {
    HandledInput& field = *search.field;
    const int key = Fl::event_key();
    switch (event) {
    case FL_FOCUS:
        if (field.label() && std::strcmp(field.value(), field.label()) == 0) {
            field.value("");
            field.textcolor(FL_BLACK);
        }
        return false;
    case FL_UNFOCUS:
        if (field.size() == 0) {
            field.textcolor(search_hint_grey);
            field.value(field.label());
        }
        return false;
    case FL_KEYDOWN:
        if ((key & ~0x80) == FL_Enter) {
            on_term_search_enter(search);
            return false;
        }
        if (key == FL_Tab) return focus_command_input(field);
        if (key == FL_Escape) {
            field.value("");
            return true;
        }
        return false;
    default: return false;
    }
}

void on_term_search_enter(const TermSearch& search) {
    std::optional<std::string> keyword;
    if (search.field->size() > 0) keyword = search.field->value();
    vistra::RichText(search.display).search(keyword);
}

}  // namespace orvane
