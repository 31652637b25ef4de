#include "platform/known_folders.hpp"

#include <gtest/gtest.h>
#include <testkit/testkit.hpp>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Points HOME and XDG_CONFIG_HOME into a temporary folder for one test.
class KnownFolders : public testing::Test {
protected:
    void SetUp() override {
        keep("HOME", saved_home_);
        keep("XDG_CONFIG_HOME", saved_config_);
        setenv("HOME", home().c_str(), 1);
        setenv("XDG_CONFIG_HOME", config().c_str(), 1);
        fs::create_directories(config());
    }
    void TearDown() override {
        restore("HOME", saved_home_);
        restore("XDG_CONFIG_HOME", saved_config_);
    }

    fs::path home() const { return dir_ / "home"; }
    fs::path config() const { return dir_ / "config"; }
    fs::path below_home(const char* folder) const { return *folder ? home() / folder : home(); }
    void write_user_dirs(const fs::path& folder, const std::string& text) const {
        fs::create_directories(folder);
        std::ofstream(folder / "user-dirs.dirs") << text;
    }

private:
    static void keep(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name)) slot = value;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }

    testkit::TempDir dir_;
    std::optional<std::string> saved_home_, saved_config_;
};

TEST_F(KnownFolders, ReadsTheUserDirsFile) {
    const struct {
        const char* text;
        const char* documents;  // relative to home unless absolute; "" is home itself
        const char* pictures;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/文档\"\nXDG_PICTURES_DIR=\"/srv/图片\"\n", "文档", "/srv/图片"},
        {"# comment\n  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"/\"\nXDG_PICTURES_DIR=\"$HOME/\"\n",
         "My \"Docs\"", ""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/old\"\nXDG_DOCUMENTS_DIR=\"$HOME/new\"\n", "new", ""},
        {"XDG_DOCUMENTS_DIR=\"relative/docs\"\nXDG_PICTURES_DIR=\"$HOMEWORK/pics\"\n", "", ""},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted\nXDG_PICTURES_DIR=\"$HOME/unclosed\n", "", ""},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "", ""},
    };
    for (const auto& c : cases) {
        write_user_dirs(config(), c.text);
        EXPECT_EQ(orvane::documents_folder(), below_home(c.documents)) << c.text;
        EXPECT_EQ(orvane::pictures_folder(), below_home(c.pictures)) << c.text;
    }
}

TEST_F(KnownFolders, FallsBackToHomeAndTheDefaultConfigFolder) {
    EXPECT_EQ(orvane::documents_folder(), home());
    EXPECT_EQ(orvane::pictures_folder(), home());

    unsetenv("XDG_CONFIG_HOME");
    write_user_dirs(home() / ".config", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n");
    EXPECT_EQ(orvane::pictures_folder(), home() / "Pictures");
}

}  // namespace
