#pragma once
// Filled rectangles with round corners of a given radius (FLTK 1.3's rounded box types choose
// their radius themselves).
#include <FL/Fl_RGB_Image.H>

#include <memory>

namespace orvane {

// Fills x, y, w, h in the current colour with corners of radius r (at most half the shorter
// side). Corner pixels are in when their centre lies inside the arc.
void draw_rounded_rectf(int x, int y, int w, int h, int r);

// The same shape as a 3-channel image: white inside, black in the cut corners; fit for
// Fl_Window::shape().
std::unique_ptr<Fl_RGB_Image> rounded_mask(int w, int h, int r);

}  // namespace orvane
