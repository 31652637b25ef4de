#include <FL/Fl.H>
#include <gtest/gtest.h>

// Display tests run under the X server the test command starts. The toolkit is locked once,
// as in the client, so worker threads can wake the UI loop.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    Fl::lock();
    return RUN_ALL_TESTS();
}
