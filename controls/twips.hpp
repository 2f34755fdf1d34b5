#pragma once
#include <QFont>
#include <QRect>

class QLineEdit;
class QPushButton;
class QWidget;

namespace zarnu {

// Window sizes are given in twips, 1440 to the inch, at the screen's
// logical resolution.
int twips(int t);
QRect twipsRect(int left, int top, int width, int height);

// The windows are laid out in twips for a small 8-point face; a larger one
// would not fit the labels and buttons.
QFont formFont();

// The menus, the menu bar and the message boxes take the system's own UI
// faces (NONCLIENTMETRICS on Windows), in a form Qt can draw: a face the
// system names by a substitute's name ("MS Shell Dlg" under wine) is taken
// by the name it stands for, and one Qt cannot draw at all by the form
// font's. Elsewhere the platform's theme already gives drawable faces.
void use_system_ui_fonts();
// `family` when Qt can draw it, else the face it stands for, else the form
// font's.
QString drawable_family(const QString& family);

// What every form sets first: its designer name, caption, the program icon
// and the form font.
void setUpForm(QWidget* form, const char* name, const QString& caption);

// A push button as short as the forms' smallest (255 twips) keeps its access
// key's underline: the style's margins leave its caption a box that ends at
// the baseline, and the underline below it would be cut away.
void keepAccessKeyUnderline(QPushButton* button);

// Shows "*" for every character of a password box.
void setPasswordStars(QLineEdit* box);

} // namespace zarnu
