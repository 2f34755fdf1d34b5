"""What a screen reader finds in each of the program's windows, read through
AT-SPI as Orca reads it: every control named by its caption or label, the
lists as lists of their rows, the dialogs as dialogs.

Run by accessible_test.sh on a session bus with the accessibility bus up;
the program is driven through AT-SPI's own actions, as a reader's user would.

    accessible_test.py PROGRAM PLAIN_BOOK LOCKED_BOOK
"""
import sys
import time

import pyatspi

program, plain_book, locked_book = sys.argv[1:4]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def wait(find, what, limit=20.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            found = find()
        except Exception:  # a window going away while it is read
            found = None
        if found:
            return found
        time.sleep(0.05)
    sys.exit(f"FAIL: {what} never came")


def nodes(root):
    yield root
    for i in range(root.childCount):
        child = root.getChildAtIndex(i)
        if child is not None:
            yield from nodes(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.description == program:
            return a
    return None


def window(role, name):
    a = app()
    if a is None:
        return None
    for i in range(a.childCount):
        w = a.getChildAtIndex(i)
        if w is not None and w.getRoleName() == role and w.name == name and showing(w):
            return w
    return None


def find(root, role, name=None):
    for n in nodes(root):
        if n.getRoleName() == role and (name is None or n.name == name):
            return n
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle"):
            action.doAction(i)
            return
    sys.exit(f"FAIL: {node.getRoleName()} {node.name!r} cannot be pressed")


def menu_item(name):
    main = wait(lambda: window("frame", "Zarnu  -  Version1.0"), "the main window")
    return wait(lambda: find(main, "menu item", name), f"the menu item {name}")


# What every window must hold, whatever it is: no control without a name, no
# table of the list boxes, no header cells.
NAMED = {"push button", "text", "password text", "combo box", "list", "list item", "menu item",
         "page tab", "check box", "radio button"}
TABLES = {"table", "table cell", "table column header", "table row header"}


def check_tree(window_node, title):
    for n in nodes(window_node):
        role = n.getRoleName()
        if role in NAMED and n.getState().contains(pyatspi.STATE_SHOWING):
            check(n.name != "", f"{title}: a {role} with no name")
        check(role not in TABLES, f"{title}: a {role} ({n.name!r}): the list boxes are lists")


def check_controls(root, title, expected):
    for role, name in expected:
        if find(root, role, name) is None:
            check(False, f"{title}: no {role} named {name!r}; it holds "
                  + ", ".join(f"{n.getRoleName()} {n.name!r}" for n in nodes(root)))


def open_book(path):
    press(menu_item("Open Phone Book"))
    dialog = wait(lambda: window("dialog", "Open..."), "the Open dialog")
    box = find(dialog, "text", "File Path:")
    box.queryEditableText().setTextContents(path)
    press(find(dialog, "push button", "OK"))
    return dialog


main = wait(lambda: window("frame", "Zarnu  -  Version1.0"), "the main window")
check_controls(main, "main window", [("menu bar", None), ("menu item", "File"), ("menu item", "Edit"),
                                      ("menu item", "New Phone Book"), ("menu item", "Open Phone Book"),
                                      ("menu item", "Save Phone Book"), ("menu item", "Close Phone Book")])

# New Phone Book: a dialog, each box named by its label (the user-name box
# too, which holds "Name:" as its text).
press(menu_item("New Phone Book"))
new_book = wait(lambda: window("dialog", "New Phone Book"), "New Phone Book as a dialog")
check_controls(new_book, "New Phone Book", [("text", "New Phone Book Name:"), ("combo box", "User Name:"),
                                             ("password text", "Password:"), ("push button", "OK"),
                                             ("push button", "Cancel")])
check_tree(new_book, "New Phone Book")
press(find(new_book, "push button", "Cancel"))
wait(lambda: window("dialog", "New Phone Book") is None, "New Phone Book to close")

# Open: a dialog with its tabs, the path box, and the recent list as a list.
dialog = open_book(plain_book)
main = wait(lambda: window("frame", "Zarnu  -  Version1.0"), "the main window")
editor = wait(lambda: find(main, "list", "Entries"), "the editor's list of entries")
rows = wait(lambda: [editor.getChildAtIndex(i) for i in range(editor.childCount)] or None, "the entries")
check([r.getRoleName() for r in rows] == ["list item", "list item"], f"the entries' roles: {[r.getRoleName() for r in rows]}")
check([r.name for r in rows] == ["Ann Lee", "Bob Roe"], f"the entries' names: {[r.name for r in rows]}")
check(all(editor.getIndexInParent() >= 0 and r.getIndexInParent() == i for i, r in enumerate(rows)),
      "each entry knows its place in the list")
check_tree(main, "main window with the editor")
for label in ("Name:", "Home Phone:", "Mobile Phone:", "Work Phone:", "Other:", "Home Fax:", "Work Fax:",
              "Home E-Mail", "Work E-Mail", "Misc / Notes:"):
    check(find(main, "text", label) is not None, f"editor: no text named {label!r}")
check_controls(main, "editor", [("push button", "< Add"), ("push button", "Save As Entry"),
                                ("push button", "Open Entry"), ("push button", "File Information"),
                                ("push button", "Close Phone Book")])

press(menu_item("Open Phone Book"))
dialog = wait(lambda: window("dialog", "Open..."), "the Open dialog again")
check_controls(dialog, "Open", [("page tab list", None), ("page tab", "Browse"), ("page tab", "Recent"),
                                ("text", "File Path:"), ("push button", "OK"), ("push button", "Browse"),
                                ("push button", "Cancel"), ("list", "Recent"), ("push button", "Clear List")])
check_tree(dialog, "Open")

# The password prompt: a dialog whose box is a password text named by its label.
find(dialog, "text", "File Path:").queryEditableText().setTextContents(locked_book)
press(find(dialog, "push button", "OK"))
prompt = wait(lambda: next((w for w in nodes(app()) if w.getRoleName() == "dialog" and showing(w)
                            and find(w, "password text") is not None and w.name != "New Phone Book"), None),
              "the password prompt as a dialog")
if prompt.name != "A Password is required to open this Phone Book":
    failures.append(f"the password prompt is named {prompt.name!r}")
check_tree(prompt, "password prompt")
check_controls(prompt, "password prompt", [("password text", "Password:"), ("push button", "OK"),
                                               ("push button", "Cancel")])

if failures:
    sys.exit(f"{len(failures)} failures")
print("accessible: every window read as a screen reader reads it", flush=True)
