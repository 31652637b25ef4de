#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

// A test that leaves a group open (or pointing at a group it deleted) makes the next test's
// widgets land inside it. Such a test is named and the run fails; the group is reset so the
// tests after it still see the toolkit as they expect.
class ToolkitStateCheck : public testing::EmptyTestEventListener {
public:
    bool failed() const { return failed_; }

private:
    void OnTestStart(const testing::TestInfo&) override { group_ = Fl_Group::current(); }
    void OnTestEnd(const testing::TestInfo& test) override {
        if (Fl_Group::current() == group_) return;
        std::fprintf(stderr, "[  TOOLKIT ] %s.%s left Fl_Group::current() changed\n", test.test_suite_name(),
                     test.name());
        Fl_Group::current(group_);
        failed_ = true;
    }

    Fl_Group* group_ = nullptr;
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
