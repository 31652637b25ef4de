#pragma once
// A tab strip with what FLTK 1.3's Fl_Tabs lacks: a close button on the tab of every child whose
// when() holds FL_WHEN_CLOSED, an alignment for the tab labels (FL_ALIGN_WRAP wraps them), and
// tabs that do not fit narrowed to share the strip's width. With no child the strip shows its
// own label in its middle.
#include <FL/Fl_Tabs.H>

#include <vector>

namespace orvane {

// The toolkit's later versions give FL_WHEN_CLOSED this value; 1.3 does not have it.
inline constexpr int WHEN_CLOSED = 16;

class Tabs : public Fl_Tabs {
public:
    Tabs(int x, int y, int w, int h, const char* label = nullptr);

    // Alignment of each label inside its tab; centred by default.
    void tab_align(Fl_Align align);
    Fl_Align tab_align() const { return tab_align_; }

    // Where a child's tab and its close button lie (window coordinates); w 0 when the child has
    // no close button or no tab is shown.
    struct Header {
        int x, y, w, h;
    };
    Header tab_header(int child_index);
    Header close_button(int child_index);

    // Height of the tab row: the space above the children (positive, tabs on top) or below
    // them (negative); 0 without children.
    int header_height() const;

    int handle(int event) override;

protected:
    void draw() override;

private:
    struct Place {
        int x, w;
        bool closable;
    };
    std::vector<Place> places();
    int child_at(int event_x, int event_y, bool* on_close);
    void draw_tab(const Place& place, Fl_Widget& child, bool selected, int header_y, int header_h);
    void select(Fl_Widget* child);

    Fl_Align tab_align_ = FL_ALIGN_CENTER;
    Fl_Widget* close_pressed_ = nullptr;
    bool pressing_ = false;
};

}  // namespace orvane
