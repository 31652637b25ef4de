#pragma once
// A toolkit widget with one installable event handler. The handler runs after the widget's own
// handling; the event counts as used when either used it. Installing a handler replaces the
// previous one.
#include <functional>
#include <utility>

namespace orvane {

template <class Base>
class Handled : public Base {
public:
    using Base::Base;
    using EventHandler = std::function<bool(Base& widget, int event)>;

    void set_event_handler(EventHandler handler) { handler_ = std::move(handler); }
    bool has_event_handler() const { return static_cast<bool>(handler_); }

    int handle(int event) override {
        const int own = Base::handle(event);
        // A copy, so a handler that installs another one does not destroy itself mid-call.
        if (!handler_) return own;
        EventHandler handler = handler_;
        const bool used = handler(*this, event);
        return (own || used) ? 1 : 0;
    }

private:
    EventHandler handler_;
};

}  // namespace orvane
