#pragma once
// The two widgets of a view. Each holds the view's state, so the state outlives them; the state
// only points back at them until they go.
#include "view_state.hpp"

#include "platform/flex.hpp"

#include <FL/Fl_Box.H>

#include <memory>

namespace vistra {

class LiveFrame final : public Fl_Box {
public:
    LiveFrame(int x, int y, int w, int h, std::shared_ptr<ViewState> state)
        : Fl_Box(x, y, w, h), state_(std::move(state)) {}
    ~LiveFrame() override {
        release_view_resources(*state_);
        state_->frame = nullptr;
    }

protected:
    void draw() override { draw_live_view(*state_); }
    int handle(int event) override {
        // A handler called from here may close the window that holds this frame.
        const std::shared_ptr<ViewState> keep = state_;
        return handle_live_view_event(*keep, event);
    }

private:
    std::shared_ptr<ViewState> state_;
};

class ViewColumn final : public orvane::Flex {
public:
    ViewColumn(int x, int y, int w, int h, const char* label, std::shared_ptr<ViewState> state)
        : orvane::Flex(x, y, w, h, label), state_(std::move(state)) {}
    ~ViewColumn() override { state_->container = nullptr; }

    void resize(int x, int y, int w, int h) override {
        orvane::Flex::resize(x, y, w, h);
        on_view_resize(*state_, w, h);
    }

protected:
    int handle(int event) override {
        const std::shared_ptr<ViewState> keep = state_;
        return handle_view_column_event(*keep, event, [&] { return orvane::Flex::handle(event); });
    }

private:
    std::shared_ptr<ViewState> state_;
};

}  // namespace vistra
