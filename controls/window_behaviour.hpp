#pragma once
// What the program's windows do the way Windows does it, whatever the
// platform's toolkit would do by default.
#include <memory>

class QObject;
class QWidget;

namespace zarnu {

// Enter on a focused push button of `form` presses it, as Space does,
// whether or not the button is a default button.
void press_focused_button_on_enter(QWidget* form);

// A modal dialog about to be shown goes above the window it serves: it is
// transient for the active window, and stays on top when one of the
// program's windows does (the password prompt), so that nothing of the
// program covers it.
void place_modal_above_program(QWidget* dialog);

// While the returned object lives, Alt with a character that no access key
// of the window takes goes nowhere, with the platform's beep, as on Windows;
// left alone, the focused box would take the character as typed.
std::unique_ptr<QObject> refuse_unused_access_keys();

} // namespace zarnu
