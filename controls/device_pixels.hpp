#pragma once
// Controls on whole device pixels at a fractional scale.
#include <QtGlobal>

class QWidget;

namespace zarnu {

// How far (0 and up, in logical pixels) `at` must move for `at * ratio` to
// be a whole device pixel: 0 at a whole ratio, at most 1 at 150%, 3 at 125%
// and 175%. A ratio no small step makes whole takes the step that comes
// nearest.
int step_to_whole_pixel(int at, qreal ratio);

// Keeps each control placed on `container` (its direct children) starting
// on a whole device pixel of its window, wherever the container or its
// window goes and at whatever scale: at 150% a control that starts on half
// a pixel loses the one-pixel lines of its top and left edges, which Qt
// paints into the pixel the widget's clip rounds away. A control moves by
// the step above from the place it was given, and takes a new place when
// the program gives it one. Owned by the container.
void keep_on_whole_pixels(QWidget* container);

} // namespace zarnu
