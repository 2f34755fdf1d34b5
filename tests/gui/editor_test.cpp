/*
 * Drives the editor of an open book through its real widgets and checks the table, the ten fields
 * and the mode after each step. Entries reach the table either by typing and adding, which marks
 * the book as changed, or from a file, which does not. The frame's caption, the caption of
 * Command1 and the enabled states are set partly independently, so the tests compare them together
 * as one string. Two tests stand apart: one uses a bare list box, the other a book of 1500
 * entries.
 */
#include "gui_fixture.hpp"

using namespace zarnu;
using namespace zarnu::test;

namespace {

// An editor on show for a book without entries, in Add New mode.
class Editor : public GuiTest {
protected:
    void SetUp() override
    {
        start();
        openBook(writeBook("family.qdl", kPlainHeader));
        ASSERT_TRUE(editor().isVisible());
    }
    // Leaves the book marked as changed, so tests that check the changed flag start from openNamed
    // instead.
    void addNamed(std::initializer_list<const char*> names)
    {
        for (const char* n : names) addEntry({n, std::string(n) + "-home"});
    }
    // The same entries, opened from a file, so that nothing counts as
    // changed yet.
    void openNamed(std::initializer_list<const char*> names)
    {
        EntryTable entries;
        for (const char* n : names) {
            Entry e;
            e.fields.fill(kNoneEntered);
            e.fields[0] = n;
            e.fields[1] = std::string(n) + "-home";
            entries.push_back(e);
        }
        openBook(writeBook("named.qdl", kPlainHeader, entries));
        ASSERT_FALSE(session().changed());
    }
    // Joins the frame's caption, the caption of Command1, whether Command1 and Command3 are
    // enabled, and the state of the fields, for which the first one stands. A displayed entry
    // gives "Display Entry|< Add|off|off|fields off".
    std::string mode()
    {
        return frame()->title().toStdString() + "|" + editorButton("Command1")->text().toStdString() + "|" +
               (editorButton("Command1")->isEnabled() ? "on" : "off") + "|" + (editorButton("Command3")->isEnabled() ? "on" : "off") +
               "|" + (field(0)->isEnabled() ? "fields on" : "fields off");
    }
    void clickFrame() { QTest::mouseClick(frame(), Qt::LeftButton, {}, QPoint(5, frame()->height() - 5)); }
};

TEST_F(Editor, StartsInAddNewMode)
{
    EXPECT_EQ(mode(), "Add New|< Add|on|on|fields on");
    EXPECT_EQ(editor().windowTitle(), QStringLiteral("Family Created By Ann"));
    EXPECT_TRUE(menusOn());
    EXPECT_FALSE(session().changed());
}

TEST_F(Editor, AddWithAllFieldsEmpty)
{
    click(editorButton("Command1"));
    EXPECT_EQ(column(0), std::vector<std::string>{""});
    // Only the name may be stored empty; the other nine get the placeholder, which then shows in
    // the fields as well.
    for (int k = 1; k < 10; ++k) EXPECT_EQ(column(k), std::vector<std::string>{"(None Entered)"}) << k;
    EXPECT_EQ(field(0)->text(), QString());
    for (int k = 1; k < 10; ++k) EXPECT_EQ(field(k)->text(), QStringLiteral("(None Entered)"));
    EXPECT_EQ(nameList()->currentRow(), -1) << "the new row is not selected";
    EXPECT_EQ(mode(), "Add New|< Add|on|on|fields on");
    EXPECT_TRUE(session().changed());
}

// A field of blanks is not an empty one: it is neither trimmed nor replaced by the placeholder.
// Equal entries may stand side by side.
TEST_F(Editor, AddKeepsBlanksAndAddsTwice)
{
    addEntry({"  ", " "});
    // Adding leaves the fields filled, so a second press stores the same entry again.
    click(editorButton("Command1"));
    EXPECT_EQ(column(0), (std::vector<std::string>{"  ", "  "}));
    EXPECT_EQ(column(1), (std::vector<std::string>{" ", " "}));
}

TEST_F(Editor, SelectingARowShowsItInDisplayEntryMode)
{
    addNamed({"Ann", "Bob"});
    clickRow(nameList(), 0);
    EXPECT_EQ(mode(), "Display Entry|< Add|off|off|fields off");
    EXPECT_EQ(fieldTexts()[0], "Ann");
    EXPECT_EQ(fieldTexts()[1], "Ann-home");
    EXPECT_EQ(session().selectedRow(), 0) << "every column follows the names";
    EXPECT_TRUE(editMenuVisible());
}

TEST_F(Editor, FrameClickReturnsToAddNewOnlyFromDisplayEntry)
{
    addNamed({"Ann"});
    const auto fields = fieldTexts();
    // The fields still hold Ann after the add, so a reset to blank fields would be noticed here.
    clickFrame(); // in Add New mode: nothing
    EXPECT_EQ(fieldTexts(), fields);
    EXPECT_TRUE(editMenuVisible());

    clickRow(nameList(), 0);
    clickFrame();
    EXPECT_EQ(mode(), "Add New|< Add|on|on|fields on");
    EXPECT_EQ(fieldTexts(), std::vector<std::string>(10));
    EXPECT_FALSE(editMenuVisible());
    EXPECT_EQ(nameList()->currentRow(), 0) << "the selection stays";

    // Row 0 is still the current row, yet a click on it has to show the entry again. Without that
    // the caption at the end would read "Add New", since Edit Entry does not change it.
    clickRow(nameList(), 0);
    action("ent")->trigger();
    clickFrame(); // in editing mode: nothing
    EXPECT_EQ(mode(), "Display Entry|OK|on|off|fields on");
}

// Qt passes a mouse press that a disabled widget does not take on to its parent, so in Display
// Entry mode a click on a field has the same effect as one on the frame around it.
TEST_F(Editor, ClickOnADisabledFieldIsTheFramesClick)
{
    addNamed({"Ann"});
    clickRow(nameList(), 0);
    QTest::mouseClick(field(3), Qt::LeftButton);
    EXPECT_EQ(frame()->title(), QStringLiteral("Add New"));
}

TEST_F(Editor, EditEntryThenOkReplacesInPlace)
{
    openNamed({"Ann", "Bob", "Cy"});
    clickRow(nameList(), 1);
    action("ent")->trigger();
    EXPECT_EQ(mode(), "Display Entry|OK|on|off|fields on");
    field(0)->setText("Bobby");
    // A field emptied while editing gets the placeholder, by the same rule as in an add.
    field(1)->clear();
    click(editorButton("Command1"));
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bobby", "Cy"}));
    EXPECT_EQ(column(1), (std::vector<std::string>{"Ann-home", "(None Entered)", "Cy-home"}));
    EXPECT_EQ(mode(), "Display Entry|< Add|off|off|fields off");
    EXPECT_EQ(nameList()->currentRow(), 1);
    EXPECT_EQ(fieldTexts()[0], "Bobby");
    EXPECT_TRUE(session().changed());
}

// Nothing follows the last row, so a replacement done at the wrong index would show as a changed
// order or a lost selection.
TEST_F(Editor, ReplaceTheLastRowAndOkWithoutChange)
{
    openNamed({"Ann", "Bob"});
    clickRow(nameList(), 1);
    action("ent")->trigger();
    click(editorButton("Command1"));
    EXPECT_TRUE(session().changed()) << "OK without any change still sets it";
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(nameList()->currentRow(), 1);
    field(0)->setText("x"); // disabled now, but set from code to be sure nothing leaks
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bob"}));
}

TEST_F(Editor, EmptiedNameInEditingModeIsStoredEmpty)
{
    addNamed({"Ann"});
    clickRow(nameList(), 0);
    action("ent")->trigger();
    for (int k = 0; k < 10; ++k) field(k)->clear();
    click(editorButton("Command1"));
    EXPECT_EQ(column(0), std::vector<std::string>{""});
    for (int k = 1; k < 10; ++k) EXPECT_EQ(column(k), std::vector<std::string>{"(None Entered)"});
}

// Moving to another row disables the button but leaves its OK caption, and in that state a click
// on the frame does not lead back to Add New. Choosing Edit Entry again resumes editing, now on
// row 1, so Bob is replaced and Ann stays as she was.
TEST_F(Editor, SelectingAnotherRowLeavesEditingModeButKeepsOk)
{
    addNamed({"Ann", "Bob"});
    clickRow(nameList(), 0);
    action("ent")->trigger();
    clickRow(nameList(), 1);
    EXPECT_EQ(mode(), "Display Entry|OK|off|off|fields off");
    clickFrame();
    EXPECT_EQ(mode(), "Display Entry|OK|off|off|fields off");
    action("ent")->trigger();
    field(0)->setText("Robert");
    click(editorButton("Command1"));
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Robert"}));
}

// Only the button's caption changes. Command3 stays enabled here, whereas editing from Display
// Entry has it disabled.
TEST_F(Editor, EditEntryFromAddNewKeepsTheFrameCaption)
{
    action("ent")->trigger();
    EXPECT_EQ(mode(), "Add New|OK|on|on|fields on");
}

// The selection goes to the last remaining row, not to a neighbour of the removed one. Here both
// are row 1; the test with 1500 entries tells them apart by removing row 0.
TEST_F(Editor, RemoveShowsTheLastEntry)
{
    openNamed({"Ann", "Bob", "Cy"});
    clickRow(nameList(), 1);
    action("rem")->trigger();
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Cy"}));
    for (int k = 1; k < 10; ++k) EXPECT_EQ(column(k).size(), 2u);
    EXPECT_EQ(nameList()->currentRow(), 1);
    EXPECT_EQ(fieldTexts()[0], "Cy");
    EXPECT_TRUE(session().changed());
}

// With no entry left to show the fields go blank, but the mode remains Display Entry rather than
// falling back to Add New.
TEST_F(Editor, RemoveTheOnlyEntry)
{
    addNamed({"Ann"});
    clickRow(nameList(), 0);
    action("rem")->trigger();
    for (int k = 0; k < 10; ++k) EXPECT_EQ(column(k).size(), 0u);
    EXPECT_EQ(mode(), "Display Entry|< Add|off|off|fields off");
    EXPECT_EQ(fieldTexts(), std::vector<std::string>(10));
    EXPECT_TRUE(editMenuVisible());
}

// Opening a book selects no row, so there is nothing to remove or replace. OK then leaves the
// changed flag alone, unlike OK on a selected row, which sets it even without an edit.
TEST_F(Editor, RemoveOrReplaceWithNoRowSelectedDoesNothing)
{
    openNamed({"Ann", "Bob"});
    action("rem")->trigger(); // the Edit menu is visible after showing a book
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bob"}));
    action("ent")->trigger();
    click(editorButton("Command1"));
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bob"}));
    for (int k = 1; k < 10; ++k) EXPECT_EQ(column(k).size(), 2u);
    EXPECT_FALSE(session().changed());
}

// A "~" inside a field would split it in two when the entry is read back.
TEST_F(Editor, FieldsRefuseTheSeparatorAndUnstorableCharacters)
{
    QLineEdit* name = field(0);
    clickInto(name);
    typeKeys("Ann~Lee");
    EXPECT_EQ(name->text(), QStringLiteral("AnnLee"));
    name->clear();
    // Inserts a whole run at once instead of key by key. The refused characters are dropped one by
    // one and the rest is kept, including the blank before "ok".
    name->insert(QStringLiteral("Жу~к ok €"));
    EXPECT_EQ(name->text(), QStringLiteral(" ok €"));
    name->insert(QString(QChar(0xFF))); // its code leaves no room for the shift
    EXPECT_EQ(name->text(), QStringLiteral(" ok €"));
}

TEST_F(Editor, FocusOrder)
{
    std::vector<QWidget*> expected{nameList()};
    for (int k = 0; k < 10; ++k) expected.push_back(field(k));
    for (QWidget* b : {editorButton("Command1"), editorButton("Command2"), editorButton("Command3"), editorButton("Command4"), editorButton("Command5")})
        expected.push_back(b);
    std::vector<QWidget*> chain;
    QWidget* w = expected.front();
    do {
        // The focus chain also links widgets that Tab does not stop at, so those are left out.
        if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
        // The chain is a ring and ends back at the name list; the limit of 50 stops the walk if it
        // never gets back there.
        w = w->nextInFocusChain();
    } while (w != expected.front() && chain.size() < 50);
    // Only the first sixteen stops are compared: the list, ten fields and five buttons. A shorter
    // chain stays short and fails.
    chain.resize(std::min(chain.size(), expected.size()));
    EXPECT_EQ(chain, expected);
}

TEST(ListBox, OnlyTheUsersSelectionsRaiseClick)
{
    QWidget parent;
    ListBox list(&parent);
    int clicks = 0;
    list.Click = [&] { ++clicks; };
    // Inserting at 0 gives Ann, Bob, so index 1 is Bob. Adding Al on top moves Bob to 2, which is
    // why the rename below uses 2.
    list.AddItem("Bob", 0);
    list.AddItem("Ann", 0);
    list.setListIndexQuietly(1);
    list.AddItem("Al", 0);
    EXPECT_EQ(list.Text(), "Bob") << "the current row follows its name down";
    list.SetItemText(2, "Bobby");
    list.RemoveItem(0);
    list.setRows({"Cy", "Di"});
    list.setListIndexQuietly(1);
    EXPECT_EQ(clicks, 0) << "rows added, renamed, removed and quiet moves raise no Click";
    EXPECT_EQ(list.ListIndex(), 1);
    list.widget()->setCurrentRow(0); // as a key or a click of the user moves it
    list.widget()->setCurrentRow(0);
    EXPECT_EQ(clicks, 1) << "once, and only on a change";
    EXPECT_EQ(list.Text(), "Cy");
}

TEST_F(Editor, FocusOnTheNameListSelectsNothing)
{
    openBook(writeBook("two.qdl", kPlainHeader, {makeEntry("Ann"), makeEntry("Bob")})); // no row selected
    // A widget gets the keyboard focus only while its window is the active one.
    QApplication::setActiveWindow(&main());
    // A list that made its first row current on gaining the focus would show Ann and leave Add New
    // mode.
    nameList()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(nameList()->currentRow(), -1);
    EXPECT_EQ(session().selectedRow(), -1);
    EXPECT_EQ(frame()->title(), QStringLiteral("Add New")) << "still the mode it was in";
}

} // namespace

namespace {

// The entry shown after a removal is scrolled into view, however long the
// list (its rows are laid out in batches on later turns of the loop).
TEST_F(GuiTest, TheEntryShownAfterARemovalIsInView)
{
    start();
    EntryTable entries;
    for (int i = 0; i < 1500; ++i) {
        Entry e;
        e.fields[0] = "N" + std::to_string(i);
        e.fields[9] = "-";
        entries.push_back(e);
    }
    openBook(writeBook("long.qdl", kPlainHeader, entries));
    ASSERT_EQ(nameList()->count(), 1500) << testing::PrintToString(messages.texts());
    clickRow(nameList(), 0);
    action("rem")->trigger();
    zarnu::ListBoxView* list = nameList();
    // Of 1500 rows 1499 remain, so the last index is 1498.
    ASSERT_EQ(list->currentRow(), 1498);
    // Waiting keeps the event loop running, which the later layout batches need. It ends as soon
    // as the row's centre is in view, so the minute is only an upper limit.
    EXPECT_TRUE(QTest::qWaitFor([list] {
        return list->viewport()->rect().contains(row_rect(list, list->currentRow()).center());
    }, 60000)) << "the last entry, now shown, is out of sight";
}

} // namespace
