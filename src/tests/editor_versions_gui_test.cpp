// The editors' history choice: one entry per stored version.
#include "editors/editor_versions.hpp"

#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

dov::db::ConfigVersionEntity version(std::int64_t id, std::optional<std::string> name, const char* ctime) {
    return {id, 1, std::move(name), *parse_date_time(ctime)};
}

TEST(VersionChoice, EveryVersionHasAnEntryThatLoadsIt) {
    // As an import leaves them: empty names; and names that repeat, even within one second.
    const std::vector<dov::db::ConfigVersionEntity> versions = {
        version(4, "x", "2026-03-02T10:00:01.5"), version(3, "x", "2026-03-02T10:00:01.2"),
        version(2, "", "2026-03-01T09:00:00.0"),    version(1, std::nullopt, "2026-03-01T08:00:00.0"),
    };
    Fl_Group group(0, 0, 200, 30);
    Fl_Choice choice(0, 0, 200, 30);
    group.end();
    std::vector<DateTime> loaded;
    fill_version_choice(choice, versions, [&](const DateTime& ctime) { loaded.push_back(ctime); });

    ASSERT_EQ(choice.size(), 6);  // the prompt, four versions and the end mark
    const std::vector<std::string> labels = {"请选择历史版本...", "x 2026-03-02 10:00:01", "x 2026-03-02 10:00:01",
                                             "2026-03-01 09:00:00", "2026-03-01 08:00:00"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::string(choice.menu()[i].label()), labels[i]) << i;
    for (int i = 1; i <= 4; ++i) choice.menu()[i].do_callback(&choice);
    std::vector<DateTime> expected;
    for (const auto& v : versions) expected.push_back(*v.ctime);
    EXPECT_EQ(loaded, expected);
    EXPECT_TRUE(choice.menu()[2].flags & FL_MENU_DIVIDER);  // the day changes after it
}

}  // namespace
}  // namespace orvane
