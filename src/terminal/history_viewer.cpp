#include "terminal/history_viewer.hpp"

#include <FL/Fl.H>

#include <cstdlib>
#include <optional>

namespace orvane {

namespace {

constexpr vistra::Color kViewerBackground = 0x1C1C1C00;
constexpr std::uint64_t kViewerEntries = 1'000'000;

void on_history_search(Fl_Widget* field, void* display) {
    static_cast<vistra::RichText*>(display)->search(std::string(static_cast<Fl_Input*>(field)->value()), false);
}

bool open_viewer_reviewer(HistoryViewerUi& viewer) {
    const auto opened = viewer.display.open_reviewer();
    return opened && *opened;
}

HistoryViewerUi build_history_viewer() {
    HistoryViewerUi viewer = build_history_viewer_window();
    viewer.display.set_cache_size(kViewerEntries);
    viewer.history_window->set_event_handler(
        [viewer](Fl_Double_Window&, int event) mutable { return on_history_viewer_event(viewer, event); });
    // The display handle lives as long as the viewer, which is never dropped.
    viewer.search_input->callback(on_history_search, new vistra::RichText(viewer.display));
    viewer.search_input->set_event_handler(
        [viewer](Fl_Input&, int event) mutable { return on_history_search_event(viewer, event); });
    viewer.display.set_background_color(kViewerBackground);
    viewer.display.container()->labelcolor(kViewerBackground);
    viewer.display.container()->color(kViewerBackground);
    return viewer;
}

}  // namespace

HistoryViewerUi history_viewer_instance() {
    static const HistoryViewerUi viewer = build_history_viewer();
    return viewer;
}

bool on_history_viewer_event(HistoryViewerUi& viewer, int event) {
    switch (event) {
    case FL_RELEASE:
        // An inactive field takes no clicks, so the window wakes it.
        if (Fl::event_inside(viewer.search_input)) viewer.search_input->activate();
        return false;
    case FL_HIDE:
        viewer.display.clear();
        return false;
    case FL_KEYDOWN:
        if (Fl::event_key() == FL_Page_Up) return open_viewer_reviewer(viewer);
        if (Fl::event_key() == FL_Page_Down && viewer.display.auto_close_reviewer()) {
            viewer.search_input->activate();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool on_history_search_event(HistoryViewerUi& viewer, int event) {
    if (event == FL_RELEASE) {
        viewer.search_input->activate();
        return false;
    }
    if (event != FL_KEYDOWN) return false;
    if (Fl::event_key() == FL_Page_Down) {
        if (viewer.display.auto_close_reviewer()) {
            viewer.search_input->activate();
            return true;
        }
        if (viewer.display.reviewer()) viewer.search_input->deactivate();
        return false;
    }
    if (Fl::event_key() == FL_Page_Up) {
        const auto opened = viewer.display.open_reviewer();
        if (!opened) return false;
        viewer.search_input->deactivate();
        return *opened;
    }
    return false;
}

const dov::Regex& page_break_regex() {
    static const dov::Regex pattern = [] {
        auto compiled = dov::Regex::compile(R"((?m)^== 未完继续.*继续下一页\))", dov::RegexEngine::Plain);
        if (!compiled) std::abort();  // a fixed pattern: failing is a program fault
        return std::move(compiled).value();
    }();
    return pattern;
}

std::string remove_page_break(std::string text) {
    if (const auto match = page_break_regex().find(text)) {
        const auto whole = match->whole();
        text.erase(whole.begin, whole.end - whole.begin);
    }
    return text;
}

}  // namespace orvane
