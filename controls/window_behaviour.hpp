#pragma once
// What the program's windows do the way Windows does it, whatever the
// platform's toolkit would do by default.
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

} // namespace zarnu
