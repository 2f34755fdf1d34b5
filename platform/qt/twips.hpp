#pragma once
#include <QRect>

namespace zarnu {

// Window sizes are given in twips, 1440 to the inch, at the screen's
// logical resolution.
int twips(int t);
QRect twipsRect(int left, int top, int width, int height);

} // namespace zarnu
