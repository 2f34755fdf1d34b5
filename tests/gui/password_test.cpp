/*
 * Checks how a locked book waits behind the password prompt and what ends the wait: the right
 * password, a third wrong one, Cancel, or another book opened from the Open dialog. Opening a
 * locked book leaves it in session().pending() with a count of wrong tries, and the table stays
 * empty until the password is accepted. The tests type and click through the prompt, then compare
 * the table, the session, the messages and the files on disk.
 */
#include "gui_fixture.hpp"

using namespace zarnu;
using namespace zarnu::test;

namespace {

// Each test starts with the program running and a fresh locked.qdl whose password is "s3cret" and
// whose entries are A and B.
class Password : public GuiTest {
protected:
    std::string locked;
    void SetUp() override
    {
        start();
        locked = writeBook("locked.qdl", kLockedHeader, {makeEntry("A"), makeEntry("B")});
    }
    // Selects what the box holds before typing, so repeated calls replace the last try instead of
    // adding to it.
    void type(const QString& text)
    {
        clickInto(lineEdit(prompt(), "Text1"));
        selectAllKeys();
        typeKeys(text);
    }
    // Counts by the exact text, so other messages shown in between do not disturb the number.
    int wrongMessages()
    {
        return static_cast<int>(std::count_if(messages.shown.begin(), messages.shown.end(),
                                              [](const MessageRequest& r) { return r.text == "That Password is Incorrect"; }));
    }
};

TEST_F(Password, PromptShowsTheHeaderAndWaits)
{
    openBook(locked);
    EXPECT_TRUE(prompt().isVisible());
    EXPECT_TRUE(prompt().windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(label(prompt(), "Label2")->text(), QStringLiteral("Phone Book Name: Secret"));
    EXPECT_EQ(label(prompt(), "Label3")->text(), QStringLiteral("User Name: Bea"));
    EXPECT_EQ(label(prompt(), "Label4")->text(), QStringLiteral("Date Created: 03/04/2026"));
    EXPECT_EQ(label(prompt(), "Label5")->text(), QStringLiteral("Time Created: 11:12:13"));
    EXPECT_EQ(lineEdit(prompt(), "Text1")->echoMode(), QLineEdit::Password);
    // The prompt blocks the main window but not the Open dialog, which is why another book can be
    // opened while this one waits.
    EXPECT_FALSE(main().isEnabled());
    EXPECT_EQ(nameList()->count(), 0);
    EXPECT_TRUE(openDialog().isEnabled()) << "the Open dialog stays usable";
}

TEST_F(Password, RightPasswordAtOnce)
{
    openBook(locked);
    type("s3cret");
    click(button(prompt(), "Command1"));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(prompt().isVisible());
    EXPECT_TRUE(main().isEnabled());
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(menusOn());
}

TEST_F(Password, WrongPasswords)
{
    // A change of case, a trailing space and an empty box are all wrong: the password is compared
    // exactly, with no trimming.
    for (const QString& wrong : {QStringLiteral("S3CRET"), QStringLiteral("s3cret "), QString()}) {
        openBook(locked);
        messages.shown.clear();
        type(wrong);
        click(button(prompt(), "Command1"));
        ASSERT_EQ(messages.shown.size(), 1u) << wrong.toStdString();
        EXPECT_EQ(messages.shown[0].text, "That Password is Incorrect");
        EXPECT_EQ(messages.shown[0].icon, MsgIcon::Exclamation);
        EXPECT_TRUE(prompt().isVisible());
        EXPECT_EQ(lineEdit(prompt(), "Text1")->selectedText(), wrong) << "left selected so the next key replaces it";
        EXPECT_EQ(nameList()->count(), 0);
        // Cancelling each time gives the next password a fresh prompt; three wrong tries on one
        // prompt would close it.
        click(button(prompt(), "Command2"));
    }
}

TEST_F(Password, EnterActsAsOkAndEscapeDoesNothing)
{
    openBook(locked);
    type("s3cret");
    // The right password is already in the box, so if Escape acted as OK or as Cancel the prompt
    // would be gone.
    pressKey(Qt::Key_Escape);
    EXPECT_TRUE(prompt().isVisible());
    pressKey(Qt::Key_Return);
    EXPECT_FALSE(prompt().isVisible());
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
}

// With the focus on a button, a letter alone presses the button that
// underlines it, as in a Windows dialog; another letter does nothing.
TEST_F(Password, ALetterAlonePressesTheButtonItUnderlines)
{
    openBook(locked);
    type("s3cret");
    // The focus is put on Cancel, so when O opens the book it is the letter that chose the button,
    // not the focus.
    button(prompt(), "Command2")->setFocus();
    // Without the focus here the keys below would go to another widget and prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), button(prompt(), "Command2"));
    pressKey(Qt::Key_Z);
    EXPECT_TRUE(prompt().isVisible()) << "no button underlines Z";
    QTest::keyClick(focused(), Qt::Key_O, Qt::NoModifier);
    EXPECT_FALSE(prompt().isVisible()) << "O is OK's";
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
    // Typed into the password box, a letter is a letter.
    openBook(locked);
    clickInto(lineEdit(prompt(), "Text1"));
    // C is the letter that would press Cancel if a button had the focus.
    pressKey(Qt::Key_C);
    EXPECT_TRUE(prompt().isVisible()) << "c typed, not Cancel pressed";
    EXPECT_EQ(lineEdit(prompt(), "Text1")->text(), QStringLiteral("c"));
    click(button(prompt(), "Command2"));
}

TEST_F(Password, ThreeWrongTriesCloseItAsCancelDoes)
{
    openBook(locked);
    for (int i = 0; i < 3; ++i) {
        type("nope");
        click(button(prompt(), "Command1"));
    }
    // The third try still gets its message before the prompt closes.
    EXPECT_EQ(wrongMessages(), 3);
    EXPECT_FALSE(prompt().isVisible());
    EXPECT_FALSE(editor().isVisible());
    // The state is the one with no book open: main window usable, menus off, nothing pending.
    EXPECT_TRUE(main().isEnabled());
    EXPECT_TRUE(menusOff());
    EXPECT_FALSE(session().pending()) << "the locked book's elements are gone";
    EXPECT_TRUE(session().entries().empty());
}

TEST_F(Password, TwoWrongCancelAndReopenGiveThreeFreshTries)
{
    openBook(locked);
    for (int i = 0; i < 2; ++i) {
        type("nope");
        click(button(prompt(), "Command1"));
    }
    click(button(prompt(), "Command2"));
    openBook(locked);
    EXPECT_EQ(lineEdit(prompt(), "Text1")->text(), QString());
    // With the two tries before Cancel this makes four wrong ones in all, but the count starts
    // again at each open. Only the fifth, the third since reopening, closes the prompt.
    for (int i = 0; i < 2; ++i) {
        type("nope");
        click(button(prompt(), "Command1"));
    }
    EXPECT_TRUE(prompt().isVisible()) << "two more wrong tries do not close it";
    type("nope");
    click(button(prompt(), "Command1"));
    EXPECT_FALSE(prompt().isVisible());
}

TEST_F(Password, TwoWrongThenRight)
{
    openBook(locked);
    for (int i = 0; i < 2; ++i) {
        type("nope");
        click(button(prompt(), "Command1"));
    }
    // Checked with ASSERT because the next line reads through pending().
    ASSERT_TRUE(session().pending());
    EXPECT_EQ(session().pending()->wrongTries, 2);
    type("s3cret");
    click(button(prompt(), "Command1"));
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
    click(editorButton("Command4"));
    openBook(locked);
    ASSERT_TRUE(session().pending());
    // The two wrong tries are not carried over to the next time the same book is opened.
    EXPECT_EQ(session().pending()->wrongTries, 0);
}

TEST_F(Password, AChangedBookBeforeTheLockedOneIsNeverWrittenOver)
{
    const std::string first = writeBook("first.qdl", kPlainHeader, {makeEntry("X")});
    openBook(first);
    // Leaves the first book with a change that is not saved, the state in which a save question
    // could come up.
    addEntry({"unsaved"});
    const std::string firstBefore = bytes(first);
    const std::string lockedBefore = bytes(locked);
    openBook(locked);
    // If a save question did come, it would be answered Yes, and a write to either file would show
    // in the bytes compared below.
    messages.answers = {MsgAnswer::Yes};
    click(button(prompt(), "Command2"));
    EXPECT_TRUE(messages.shown.empty()) << "no save question for a book the table does not hold";
    EXPECT_EQ(bytes(first), firstBefore);
    EXPECT_EQ(bytes(locked), lockedBefore);
    EXPECT_FALSE(editor().isVisible());
}

TEST_F(Password, ASecondOpenWhileWaitingReplacesTheHalfOpenBook)
{
    // The header fields are book name, user, password, date and time, so "pw2" opens this one.
    const std::string other = writeBook("other.qdl", {"Other", "Cy", "pw2", "d", "t"}, {makeEntry("Z")});
    openBook(locked);
    type("nope");
    click(button(prompt(), "Command1"));
    // The Open dialog is still usable: open another locked book.
    lineEdit(openDialog(), "Text1")->setText(QString::fromStdString(other));
    click(button(openDialog(), "Command1"));
    EXPECT_EQ(label(prompt(), "Label2")->text(), QStringLiteral("Phone Book Name: Other"));
    ASSERT_TRUE(session().pending());
    // The wrong try made on the first book does not count against the second.
    EXPECT_EQ(session().pending()->wrongTries, 0);
    // Clear List re-splits the recent list meanwhile.
    click(button(openDialog(), "Command5"));
    type("s3cret"); // the first book's password is no longer the one asked for
    click(button(prompt(), "Command1"));
    EXPECT_EQ(nameList()->count(), 0);
    // The second book still opens after one wrong try and after Clear List's split, so the waiting
    // book was not disturbed by either.
    type("pw2");
    click(button(prompt(), "Command1"));
    EXPECT_EQ(column(0), std::vector<std::string>{"Z"});
    EXPECT_EQ(session().bookPath(), other);
}

TEST_F(Password, AnOpenWithoutPasswordWhileWaitingDismissesThePrompt)
{
    const std::string plain = writeBook("plain.qdl", kPlainHeader, {makeEntry("P")});
    openBook(locked);
    lineEdit(openDialog(), "Text1")->setText(QString::fromStdString(plain));
    click(button(openDialog(), "Command1"));
    // The plain book takes the waiting one's place, so the prompt goes away and the main window is
    // enabled again.
    EXPECT_FALSE(prompt().isVisible());
    EXPECT_TRUE(main().isEnabled());
    EXPECT_EQ(column(0), std::vector<std::string>{"P"});
}

TEST_F(Password, AFailedOpenWhileWaitingKeepsTheHalfOpenBook)
{
    openBook(locked);
    // No such file was made, so this Open fails and must leave the waiting book and its prompt as
    // they were.
    lineEdit(openDialog(), "Text1")->setText(QString::fromStdString(folder.file("missing.qdl")));
    click(button(openDialog(), "Command1"));
    type("s3cret");
    click(button(prompt(), "Command1"));
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Password, AWholeSession)
{
    // Create a book with a password, add three entries, save, close, open it
    // again from the Recent tab, type the password and find the entries.
    action("new")->trigger();
    lineEdit(newDialog(), "Text2")->setText("Friends");
    userBox()->setEditText("Dee");
    lineEdit(newDialog(), "Text3")->setText("open sesame");
    const std::string path = folder.file("friends.qdl");
    // The path is queued before the click, because the save dialog asks for it during the click.
    dialogs.saves = {path};
    click(button(newDialog(), "Command1"));
    addEntry({"Ann", "111"});
    addEntry({"Bob", "222", "333"});
    addEntry({"Cy", "", "", "", "", "", "", "cy@example.org"});
    action("save")->trigger();
    // The book has just been saved, so answering No loses nothing.
    messages.answers = {MsgAnswer::No};
    action("close")->trigger();

    action("open")->trigger();
    dialogs.opens = {path};
    click(button(openDialog(), "Command2")); // recorded in the recent list
    // Closing makes the next open read the list again; the book just recorded is then row 0.
    openDialog().close();
    action("open")->trigger();
    tabs()->setCurrentIndex(1);
    clickRow(recentList(), 0);
    click(button(openDialog(), "Command6"));
    ASSERT_TRUE(prompt().isVisible());
    clickInto(lineEdit(prompt(), "Text1"));
    typeKeys("open sesame");
    pressKey(Qt::Key_Return);
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    // Index 2 is the mobile number. Ann and Cy were added without one, and after saving and
    // reopening the table shows the placeholder for it.
    EXPECT_EQ(column(2), (std::vector<std::string>{"(None Entered)", "333", "(None Entered)"}));
    // Index 7 is the eighth value given to addEntry, Cy's e-mail address, kept in place by the
    // empty strings before it.
    EXPECT_EQ(column(7)[2], "cy@example.org");
    EXPECT_EQ(editor().windowTitle(), QStringLiteral("Friends Created By Dee"));
    EXPECT_EQ(wrongMessages(), 0);
}

} // namespace
