#pragma once
#include <QFont>
#include <QRect>

class QLineEdit;
class QWidget;

namespace zarnu {

// Window sizes are given in twips, 1440 to the inch, at the screen's
// logical resolution.
int twips(int t);
QRect twipsRect(int left, int top, int width, int height);

// The windows are laid out in twips for a small 8-point face; a larger one
// would not fit the labels and buttons.
QFont formFont();

// What every form sets first: its designer name, caption, the program icon
// and the form font.
void setUpForm(QWidget* form, const char* name, const QString& caption);

// Shows "*" for every character of a password box.
void setPasswordStars(QLineEdit* box);

} // namespace zarnu
