#pragma once
// A work area smaller than the screen, as a desktop's panels leave it: published on the X
// server's root window, which the toolkit watches, for the life of the object. UI thread.

namespace testkit {

class ScopedWorkArea {
public:
    ScopedWorkArea(int x, int y, int w, int h);
    ~ScopedWorkArea();
    ScopedWorkArea(const ScopedWorkArea&) = delete;
    ScopedWorkArea& operator=(const ScopedWorkArea&) = delete;
};

}  // namespace testkit
