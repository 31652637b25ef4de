#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A test that leaves a group open (or pointing at a group it deleted) makes the next test's
// widgets land inside it. Such a test is named and the run fails; the group is reset so the
// tests after it still see the toolkit as they expect.
class ToolkitStateCheck : public testing::EmptyTestEventListener {
public:
    bool failed() const { return failed_; }

private:
    void OnTestStart(const testing::TestInfo&) override {
        group_ = Fl_Group::current();
        modal_ = Fl::modal();
        grab_ = Fl::grab();
    }
    void OnTestEnd(const testing::TestInfo& test) override {
        if (Fl_Group::current() != group_) {
            report(test, "Fl_Group::current() changed");
            Fl_Group::current(group_);
        }
        // A modal window left shown takes the later tests' input: the test fails, and the window is
        // hidden so the tests after it get their clicks.
        while (Fl_Window* left = Fl::modal()) {
            if (left == modal_) break;
            report(test, ("a modal window shown: \"" + std::string(left->label() ? left->label() : "") + "\"" +
                          (left->shown() ? "" : " (hidden, still the toolkit's modal window)"))
                             .c_str());
            left->hide();
            if (Fl::modal() == left) break;
        }
        // A grab left behind takes every later click and key, the other processes' too.
        if (Fl_Window* left = Fl::grab(); left && left != grab_) {
            report(test, ("the input grabbed by \"" + std::string(left->label() ? left->label() : "") + "\"").c_str());
            Fl::grab(grab_);
        }
    }
    void report(const testing::TestInfo& test, const char* what) {
        std::fprintf(stderr, "[  TOOLKIT ] %s.%s left %s\n", test.test_suite_name(), test.name(), what);
        ADD_FAILURE() << "the test left " << what;  // still counts against it: its result is not printed yet
        failed_ = true;
    }

    Fl_Group* group_ = nullptr;
    Fl_Window* modal_ = nullptr;
    Fl_Window* grab_ = nullptr;
    bool failed_ = false;
};

}  // namespace

// Display tests run under the X server the test command starts. The toolkit is locked once,
// as in the client, so worker threads can wake the UI loop.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Fl::lock();
    auto* check = new ToolkitStateCheck;  // the listener list owns it
    testing::UnitTest::GetInstance()->listeners().Append(check);
    const int result = RUN_ALL_TESTS();
    return (result != 0 || check->failed()) ? 1 : 0;
}
