#pragma once
// What a screen reader hears of the program's windows: each control by its
// caption or label, the list boxes as lists of their names, the forms as
// dialogs.

namespace zarnu {

// Installs the program's accessible interfaces (once for the process; later
// calls do nothing):
// - a ListBoxView is a list whose items are its rows, named by their text,
//   with no header cells (the view is a table only for its layout);
// - a combo box with a label is named by the label, as every other control
//   is, not by the text typed into it;
// - a top-level form shown as a dialog that is not a QDialog (New Phone
//   Book, Open, the password prompt) is a dialog, not a filler.
void install_accessible_interfaces();

} // namespace zarnu
