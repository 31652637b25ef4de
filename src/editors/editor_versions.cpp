#include "editors/editor_versions.hpp"

#include "platform/label_text.hpp"

#include <cstdio>
#include <map>

namespace orvane {

namespace {

std::string day_text(const DateTime& value) {
    const std::chrono::year_month_day date(value.date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
    return text;
}

using Load = std::function<void()>;

// Menu items do not own their data: the callbacks of a choice are kept until it is refilled.
std::map<const Fl_Choice*, std::vector<std::unique_ptr<Load>>>& loads() {
    static auto& all = *new std::map<const Fl_Choice*, std::vector<std::unique_ptr<Load>>>;
    return all;
}

}  // namespace

std::string version_label(const dov::db::ConfigVersionEntity& version) {
    std::string time;
    if (version.ctime) {
        const std::chrono::year_month_day date(version.ctime->date);
        const auto tod = std::chrono::hh_mm_ss<std::chrono::nanoseconds>(version.ctime->time_of_day);
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld", int(date.year()),
                      unsigned(date.month()), unsigned(date.day()), (long long)tod.hours().count(),
                      (long long)tod.minutes().count(), (long long)tod.seconds().count());
        time = text;
    }
    const bool named = version.ver_name && version.ver_name->find_first_not_of(" \t\r\n") != std::string::npos;
    if (!named) return time;
    return time.empty() ? *version.ver_name : *version.ver_name + " " + time;
}

void fill_version_choice(Fl_Choice& choice, const std::vector<dov::db::ConfigVersionEntity>& versions,
                         std::function<void(const DateTime&)> load) {
    choice.clear();
    auto& kept = loads()[&choice];
    kept.clear();
    choice.add("请选择历史版本...");
    choice.textcolor(FL_BLACK);
    choice.textfont(FL_HELVETICA);
    if (!versions.empty()) choice.value(0);
    int previous = -1;
    std::string previous_day;
    for (const auto& version : versions) {
        if (!version.ctime) continue;
        // The toolkit merges an added entry into one of the same text: each takes a text no
        // other has, then its label.
        const std::string placeholder = "\x7f" + std::to_string(choice.size());
        const int index = choice.add(placeholder.c_str());
        choice.replace(index, escape_label(version_label(version), LabelUse::menu_item).c_str());
        const std::string day = day_text(*version.ctime);
        auto* items = const_cast<Fl_Menu_Item*>(choice.menu());
        if (previous > 0 && day != previous_day) items[previous].flags |= FL_MENU_DIVIDER;
        kept.push_back(std::make_unique<Load>([load, ctime = *version.ctime] { load(ctime); }));
        items[index].callback([](Fl_Widget*, void* data) { (*static_cast<Load*>(data))(); }, kept.back().get());
        previous = index;
        previous_day = day;
    }
    choice.redraw();
}

void show_version_loading(Fl_Choice& choice) {
    choice.add(" loading...");
    choice.textcolor(FL_LIGHT3);
    choice.textfont(FL_HELVETICA_ITALIC);
    choice.value(0);
    choice.redraw();
}

}  // namespace orvane
