#pragma once
// A row or column container: children are placed one after the other along its direction, each
// filling the full inner size across it. Fixed children keep their size along the direction; the
// others share what is left equally.
#include <FL/Fl_Group.H>

#include <utility>
#include <vector>

namespace orvane {

class Flex : public Fl_Group {
public:
    // Values of type(); a new flex is a column.
    static constexpr unsigned char COLUMN = 0;
    static constexpr unsigned char ROW = 1;

    Flex(int x, int y, int w, int h, const char* label = nullptr);

    bool horizontal() const { return type() == ROW; }

    // Space kept free inside the box's frame.
    void margin(int left, int top, int right, int bottom);
    // The same margin on all four sides; a gap >= 0 is set as well.
    void margin(int all, int gap = -1);
    int margin_left() const { return margin_left_; }
    int margin_top() const { return margin_top_; }
    int margin_right() const { return margin_right_; }
    int margin_bottom() const { return margin_bottom_; }

    // Space between two visible children.
    void gap(int pixels);
    int gap() const { return gap_; }

    // Fixes a child's size along the direction; a size <= 0 lets it share the free space again.
    // Takes effect at the next layout (end, resize, layout, or the next draw).
    void fixed(Fl_Widget* child, int size);
    void fixed(Fl_Widget& child, int size) { fixed(&child, size); }
    bool fixed(const Fl_Widget* child) const;

    // Places the children now.
    void layout();
    // Ends the group and places its children.
    void end();
    void resize(int x, int y, int w, int h) override;

protected:
    // Lays out again first when a child was shown or hidden, or a setting changed, since the last
    // layout.
    void draw() override;

private:
    bool layout_stale() const;

    int margin_left_ = 0, margin_top_ = 0, margin_right_ = 0, margin_bottom_ = 0;
    int gap_ = 0;
    std::vector<std::pair<const Fl_Widget*, int>> fixed_;
    // Which children were visible at the last layout, in child order.
    std::vector<std::pair<const Fl_Widget*, bool>> laid_out_;
    bool dirty_ = true;
};

}  // namespace orvane
