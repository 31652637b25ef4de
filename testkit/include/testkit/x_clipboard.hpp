#pragma once
// Text on the clipboard of another X client, as a player copies it in another program: a paste
// asks that client for it through the X selection (TARGETS, then UTF8_STRING or STRING). The
// client owns the clipboard from the object's making to its end, when the clipboard is empty.
#include <atomic>
#include <string>
#include <thread>

struct _XDisplay;

namespace testkit {

class OtherClientClipboard {
public:
    explicit OtherClientClipboard(std::string text);
    ~OtherClientClipboard();
    OtherClientClipboard(const OtherClientClipboard&) = delete;
    OtherClientClipboard& operator=(const OtherClientClipboard&) = delete;

private:
    void serve();

    std::string text_;
    _XDisplay* display_ = nullptr;  // the other client's own connection, used by its thread
    unsigned long window_ = 0;
    std::atomic<bool> stop_{false};
    std::thread server_;
};

}  // namespace testkit
