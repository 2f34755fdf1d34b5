/*
 * Drives the program's windows through the shared fixture and checks the main window: its state at
 * startup, its menu captions, what closing it does with unsaved changes, how its workspace
 * scrolls, and how long its dialogs live. Each test calls start() before it touches a window;
 * those that need the editor then write a book to disk and open it. Results are read back from the
 * widgets, the recorded messages, the count of quits and the bytes of the book's file. The cases
 * for closing form a table run by one parameterised test.
 */
#include "gui_fixture.hpp"

#include <QMdiArea>
#include <QMenuBar>
#include <QScrollBar>

using namespace zarnu;
using namespace zarnu::test;

namespace {

using MainWindow = GuiTest;

TEST_F(MainWindow, StartsMaximisedWithTheBookMenusOff)
{
    start();
    EXPECT_EQ(main().windowTitle(), QStringLiteral("Zarnu  -  Version1.0"));
    EXPECT_TRUE(main().isVisible());
    // Tests one bit of the state, so other state flags set beside it do not fail the check.
    EXPECT_TRUE(main().windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(menusOff());
    EXPECT_TRUE(action("new")->isEnabled());
    EXPECT_TRUE(action("open")->isEnabled());
    EXPECT_TRUE(action("ent")->isEnabled());
    EXPECT_TRUE(action("rem")->isEnabled());
    EXPECT_TRUE(owner->hasNewBookDialog()) << "the marker is read through the New Phone Book dialog's holder";
    EXPECT_FALSE(newDialog().isVisible());
    EXPECT_FALSE(owner->hasEditor());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MainWindow, MenuCaptionsAndNoShortcuts)
{
    start();
    const std::vector<std::pair<QAction*, QString>> expected{
        {menu("file")->menuAction(), "&File"}, {action("new"), "&New Phone Book"},
        {action("open"), "&Open Phone Book"},  {action("save"), "&Save Phone Book"},
        {action("close"), "&Close Phone Book"}, {menu("edit")->menuAction(), "&Edit"},
        {action("ent"), "&Edit Entry"},         {action("rem"), "&Remove Entry"},
    };
    // Inside this loop action is the pointer from the table and hides the fixture's action(),
    // which filled the table above.
    for (const auto& [action, caption] : expected) {
        EXPECT_EQ(action->text(), caption);
        EXPECT_TRUE(action->shortcut().isEmpty()) << caption.toStdString();
    }
    const auto bar = main().menuBar()->actions();
    // An assertion that ends the test, because the two lines after it index the list.
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(bar[0], menu("file")->menuAction());
    EXPECT_EQ(bar[1], menu("edit")->menuAction());
}

// Closing the main window with unsaved changes asks first, with Cancel.
struct QuitCase {
    const char* name;
    bool change;                    // an entry is added before the close
    // Empty means that no question may appear at all, not that a question goes unanswered.
    std::optional<MsgAnswer> answer; // to the question, when one is asked
    bool saveFails;                 // the book's path is a folder by then
    bool ends;
    bool saved;
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class MainWindowQuit : public GuiTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(MainWindowQuit, AsksAboutUnsavedChanges)
{
    const QuitCase& c = GetParam();
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader);
    openBook(path);
    if (c.change) addEntry({"Bob"});
    // Read after the entry is added, so the comparison further down shows only what the close
    // writes.
    const std::string before = bytes(path);
    if (c.saveFails) {
        // The file has to go first, as a folder cannot be created where a file of that name
        // exists. A folder at the path then makes the save fail without relying on file
        // permissions.
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
    }
    // Queued before the close, because the question is asked and answered inside close().
    if (c.answer) messages.answers.push_back(*c.answer);
    const bool closed = main().close();

    EXPECT_EQ(closed, c.ends);
    EXPECT_EQ(quits, c.ends ? 1 : 0);
    EXPECT_EQ(main().isVisible(), !c.ends);
    // Both sides say "no question": for UnchangedEndsAtOnce both are true, for CancelKeepsRunning
    // both are false. It stops the test before shown[0] is read from an empty list.
    ASSERT_EQ(messages.shown.empty(), !c.answer.has_value());
    if (c.answer) {
        EXPECT_EQ(messages.shown[0].text, "Do you want to save the changes you have made to your phone book?");
        EXPECT_EQ(messages.shown[0].buttons, MsgButtons::YesNoCancel);
    }
    // Here the path is a folder, so there are no file bytes to compare. The second message, after
    // the question, must report the failure, and the entry must still be in the list.
    if (c.saveFails) {
        ASSERT_EQ(messages.shown.size(), 2U);
        EXPECT_NE(messages.shown[1].text.find("could not be saved"), std::string::npos) << messages.shown[1].text;
        EXPECT_TRUE(editor().isVisible()) << "the book stays on show";
        EXPECT_EQ(rows(nameList()), (std::vector<std::string>{"Bob"}));
    } else {
        EXPECT_EQ(bytes(path) != before, c.saved);
        if (c.saved) {
            // The tildes are part of the search, so Bob inside a longer word would not satisfy it.
            EXPECT_NE(readPlain(path).find("~Bob~"), std::string::npos);
        }
    }
}

const QuitCase kQuitCases[] = {
    {"UnchangedEndsAtOnce", false, std::nullopt, false, true, false},
    {"YesSavesAndEnds", true, MsgAnswer::Yes, false, true, true},
    {"NoEndsWithoutSaving", true, MsgAnswer::No, false, true, false},
    {"CancelKeepsRunning", true, MsgAnswer::Cancel, false, false, false},
    {"AFailedSaveKeepsRunning", true, MsgAnswer::Yes, true, false, false},
};
INSTANTIATE_TEST_SUITE_P(Close, MainWindowQuit, ::testing::ValuesIn(kQuitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindow, EditorIsAnMdiChildOfTheFixedSize)
{
    start();
    openBook(writeBook("family.qdl", kPlainHeader));
    ASSERT_TRUE(editor().isVisible());
    EXPECT_EQ(editor().mdiArea(), main().mdiArea());
    // Measured on the inner widget, since the size of the subwindow also takes in its frame and
    // title bar.
    EXPECT_EQ(child<QWidget>(editor(), "clientArea")->size(), QSize(twips(7200), twips(7245)));
    EXPECT_FALSE(editor().windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(editor().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(editor().windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(nameList()->geometry(), twipsRect(30, 120, 2955, 5715));
    // findChildren searches at every depth and finds hidden widgets too, so a second list kept out
    // of sight would also be counted.
    EXPECT_EQ(editor().findChildren<zarnu::ListBoxView*>().size(), 1) << "the other columns are data, never shown";
}

// A small main window scrolls to the parts of the editor it cannot show, as
// an MDI parent does.
TEST_F(MainWindow, TheWorkspaceScrollsToAnEditorThatDoesNotFit)
{
    start();
    openBook(writeBook("family.qdl", kPlainHeader));
    // The window starts maximised; it has to leave that state before resize can decide its size.
    main().showNormal();
    QMdiArea* area = main().mdiArea();
    QScrollBar* across = area->horizontalScrollBar();
    QScrollBar* down = area->verticalScrollBar();
    for (const int divisor : {2, 3}) {
        main().resize(editor().width() / divisor, editor().height() / divisor);
        // Lets the pending resize and layout events run, so that the scroll bars have their new
        // ranges before they are read.
        QApplication::processEvents();
        ASSERT_TRUE(across->isVisible());
        ASSERT_TRUE(down->isVisible());
        across->setValue(across->maximum());
        down->setValue(down->maximum());
        // The subwindow's geometry is in viewport coordinates and moves as the area scrolls, so at
        // the far end of both bars its last pixel must lie inside the viewport.
        EXPECT_TRUE(area->viewport()->rect().contains(editor().geometry().bottomRight())) << "the far corner";
        across->setValue(across->minimum());
        down->setValue(down->minimum());
        EXPECT_TRUE(area->viewport()->rect().contains(editor().geometry().topLeft())) << "the near corner";
    }
    main().resize(editor().width() * 2, editor().height() * 2);
    QApplication::processEvents();
    across->setValue(across->minimum());
    down->setValue(down->minimum());
    EXPECT_TRUE(area->viewport()->rect().contains(editor().geometry())) << "all of it in a window large enough";
}

// Tab to a field scrolled out of a small workspace brings it into view, as
// an MDI parent does; and back.
TEST_F(MainWindow, TheWorkspaceScrollsToTheFocusedField)
{
    start();
    openBook(writeBook("family.qdl", kPlainHeader));
    main().showNormal();
    main().resize(editor().width() / 3, editor().height() / 3);
    QApplication::processEvents();
    QMdiArea* area = main().mdiArea();
    area->horizontalScrollBar()->setValue(0);
    area->verticalScrollBar()->setValue(0);
    // True only when the whole widget is in view: its top left corner is mapped into the viewport
    // and its full size must fit there.
    const auto seen = [area](QWidget* w) {
        return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint()), w->size()));
    };
    QLineEdit* last = lineEdit(editor(), "Text11");
    QLineEdit* first = lineEdit(editor(), "Text2");
    // Were the field already in view, the check after tabbing would pass without any scrolling.
    ASSERT_FALSE(seen(last)) << "the test needs the field out of view";
    clickInto(first);
    // Stops at 40 presses, so a tab order that never reaches the field fails the assertion below
    // instead of looping for ever.
    for (int i = 0; i < 40 && QApplication::focusWidget() != last; ++i) pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), last);
    EXPECT_TRUE(seen(last)) << "scrolled to the field the focus reached";
    for (int i = 0; i < 40 && QApplication::focusWidget() != first; ++i) pressKey(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), first);
    EXPECT_TRUE(seen(first)) << "and back";
}

TEST_F(MainWindow, DialogsStayUsableWhileTheMainWindowIsDisabled)
{
    start();
    action("new")->trigger();
    EXPECT_FALSE(main().isEnabled());
    EXPECT_TRUE(newDialog().isVisible());
    EXPECT_TRUE(newDialog().isEnabled()) << "not a child of the main window";
    EXPECT_TRUE(button(newDialog(), "Command2")->isEnabled());
    // Command2 cancels the dialog, and that must enable the main window again, or the user would
    // have no way back to it.
    click(button(newDialog(), "Command2"));
    EXPECT_TRUE(main().isEnabled());
}

TEST_F(MainWindow, WindowsAreCreatedOnceAndAfreshAfterTheirCloseBox)
{
    start();
    action("open")->trigger();
    // Kept to show that hiding leaves the same object in place. It must not be used after the
    // close below, which destroys the dialog.
    zarnu::OpenDialog* first = &openDialog();
    lineEdit(openDialog(), "Text1")->setText("typed");
    click(button(openDialog(), "Command3")); // Cancel only hides
    action("open")->trigger();
    EXPECT_EQ(&openDialog(), first);
    EXPECT_EQ(lineEdit(openDialog(), "Text1")->text(), QStringLiteral("typed"));
    openDialog().close();
    EXPECT_FALSE(owner->hasOpenDialog());
    action("open")->trigger();
    // The empty box shows that the dialog is new. Comparing addresses would not, as a new object
    // may be given the old one's address.
    EXPECT_EQ(lineEdit(openDialog(), "Text1")->text(), QString());
}

} // namespace

namespace {

// A widget the test names wrongly fails that test alone: the binary goes on
// to the next one.
TEST_F(MainWindow, AMissingWidgetFailsTheTestNotTheProcess)
{
    start();
    bool thrown = false;
    // Passes only if the block records exactly one non-fatal failure whose text contains
    // NoSuchBox. The exception is caught inside the block, so it cannot end the test first.
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                lineEdit(main(), "NoSuchBox")->setText(QStringLiteral("x"));
            } catch (const MissingWidget&) {
                thrown = true;
            }
        },
        "NoSuchBox");
    // Checked separately, because the macro sees the recorded failure but not the exception that
    // kept setText from running on a missing widget.
    EXPECT_TRUE(thrown);
}

} // namespace
