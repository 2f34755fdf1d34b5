#include "gui_fixture.hpp"

using namespace zarnu;
using namespace zarnu::test;

namespace {

class Password : public GuiTest {
protected:
    std::string locked;
    void SetUp() override
    {
        start();
        locked = writeBook("locked.qdl", kLockedHeader, {makeEntry("A"), makeEntry("B")});
    }
    void type(const QString& text)
    {
        prompt().Text1->clear();
        QTest::keyClicks(prompt().Text1, text);
    }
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
    EXPECT_EQ(prompt().Label2->text(), QStringLiteral("Phone Book Name: Secret"));
    EXPECT_EQ(prompt().Label3->text(), QStringLiteral("User Name: Bea"));
    EXPECT_EQ(prompt().Label4->text(), QStringLiteral("Date Created: 03/04/2026"));
    EXPECT_EQ(prompt().Label5->text(), QStringLiteral("Time Created: 11:12:13"));
    EXPECT_EQ(prompt().Text1->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(main().isEnabled());
    EXPECT_EQ(editor().List1().ListCount(), 0);
    EXPECT_TRUE(openDialog().isEnabled()) << "the Open dialog stays usable";
}

TEST_F(Password, RightPasswordAtOnce)
{
    openBook(locked);
    type("s3cret");
    click(prompt().Command1);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(prompt().isVisible());
    EXPECT_TRUE(main().isEnabled());
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(menusOn());
}

TEST_F(Password, WrongPasswords)
{
    for (const QString& wrong : {QStringLiteral("S3CRET"), QStringLiteral("s3cret "), QString()}) {
        openBook(locked);
        messages.shown.clear();
        type(wrong);
        click(prompt().Command1);
        ASSERT_EQ(messages.shown.size(), 1u) << wrong.toStdString();
        EXPECT_EQ(messages.shown[0].text, "That Password is Incorrect");
        EXPECT_EQ(messages.shown[0].icon, MsgIcon::Exclamation);
        EXPECT_TRUE(prompt().isVisible());
        EXPECT_EQ(prompt().Text1->selectedText(), wrong) << "left selected so the next key replaces it";
        EXPECT_EQ(editor().List1().ListCount(), 0);
        click(prompt().Command2);
    }
}

TEST_F(Password, EnterActsAsOkAndEscapeDoesNothing)
{
    openBook(locked);
    type("s3cret");
    QTest::keyClick(prompt().Text1, Qt::Key_Escape);
    EXPECT_TRUE(prompt().isVisible());
    QTest::keyClick(prompt().Text1, Qt::Key_Return);
    EXPECT_FALSE(prompt().isVisible());
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Password, ThreeWrongTriesCloseItAsCancelDoes)
{
    openBook(locked);
    for (int i = 0; i < 3; ++i) {
        type("nope");
        click(prompt().Command1);
    }
    EXPECT_EQ(wrongMessages(), 3);
    EXPECT_FALSE(prompt().isVisible());
    EXPECT_FALSE(editor().isVisible());
    EXPECT_TRUE(main().isEnabled());
    EXPECT_TRUE(menusOff());
    EXPECT_EQ(forms->splitFrm().result_lst.ListCount(), 0) << "the locked book's elements are gone";
    EXPECT_FALSE(main().hasPendingBook());
}

TEST_F(Password, TwoWrongCancelAndReopenGiveThreeFreshTries)
{
    openBook(locked);
    for (int i = 0; i < 2; ++i) {
        type("nope");
        click(prompt().Command1);
    }
    click(prompt().Command2);
    openBook(locked);
    EXPECT_EQ(prompt().Text1->text(), QString());
    for (int i = 0; i < 2; ++i) {
        type("nope");
        click(prompt().Command1);
    }
    EXPECT_TRUE(prompt().isVisible()) << "two more wrong tries do not close it";
    type("nope");
    click(prompt().Command1);
    EXPECT_FALSE(prompt().isVisible());
}

TEST_F(Password, TwoWrongThenRight)
{
    openBook(locked);
    for (int i = 0; i < 2; ++i) {
        type("nope");
        click(prompt().Command1);
    }
    type("s3cret");
    click(prompt().Command1);
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(prompt().WrongPasswordCount, 2);
    click(editor().Command4);
    openBook(locked);
    EXPECT_EQ(prompt().WrongPasswordCount, 0);
}

TEST_F(Password, AChangedBookBeforeTheLockedOneIsNeverWrittenOver)
{
    const std::string first = writeBook("first.qdl", kPlainHeader, {makeEntry("X")});
    openBook(first);
    addEntry({"unsaved"});
    const std::string firstBefore = bytes(first);
    const std::string lockedBefore = bytes(locked);
    openBook(locked);
    messages.answers = {MsgAnswer::Yes};
    click(prompt().Command2);
    EXPECT_TRUE(messages.shown.empty()) << "no save question for a book the table does not hold";
    EXPECT_EQ(bytes(first), firstBefore);
    EXPECT_EQ(bytes(locked), lockedBefore);
    EXPECT_FALSE(editor().isVisible());
}

TEST_F(Password, ASecondOpenWhileWaitingReplacesTheHalfOpenBook)
{
    const std::string other = writeBook("other.qdl", {"Other", "Cy", "pw2", "d", "t"}, {makeEntry("Z")});
    openBook(locked);
    type("nope");
    click(prompt().Command1);
    // The Open dialog is still usable: open another locked book.
    openDialog().Text1->setText(QString::fromStdString(other));
    click(openDialog().Command1);
    EXPECT_EQ(prompt().Label2->text(), QStringLiteral("Phone Book Name: Other"));
    EXPECT_EQ(prompt().WrongPasswordCount, 0);
    // Clear List re-splits the recent list meanwhile.
    click(openDialog().Command5);
    type("s3cret"); // the first book's password is no longer the one asked for
    click(prompt().Command1);
    EXPECT_EQ(editor().List1().ListCount(), 0);
    type("pw2");
    click(prompt().Command1);
    EXPECT_EQ(column(0), std::vector<std::string>{"Z"});
    EXPECT_EQ(book().BookPath, other);
}

TEST_F(Password, AnOpenWithoutPasswordWhileWaitingDismissesThePrompt)
{
    const std::string plain = writeBook("plain.qdl", kPlainHeader, {makeEntry("P")});
    openBook(locked);
    openDialog().Text1->setText(QString::fromStdString(plain));
    click(openDialog().Command1);
    EXPECT_FALSE(prompt().isVisible());
    EXPECT_TRUE(main().isEnabled());
    EXPECT_EQ(column(0), std::vector<std::string>{"P"});
}

TEST_F(Password, AFailedOpenWhileWaitingKeepsTheHalfOpenBook)
{
    openBook(locked);
    openDialog().Text1->setText(QString::fromStdString(folder.file("missing.qdl")));
    click(openDialog().Command1);
    type("s3cret");
    click(prompt().Command1);
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Password, AWholeSession)
{
    // Create a book with a password, add three entries, save, close, open it
    // again from the Recent tab, type the password and find the entries.
    main().newAction()->trigger();
    newDialog().Text2->setText("Friends");
    newDialog().Combo1->setEditText("Dee");
    newDialog().Text3->setText("open sesame");
    const std::string path = folder.file("friends.qdl");
    dialogs.saves = {path};
    click(newDialog().Command1);
    addEntry({"Ann", "111"});
    addEntry({"Bob", "222", "333"});
    addEntry({"Cy", "", "", "", "", "", "", "cy@example.org"});
    main().saveAction()->trigger();
    messages.answers = {MsgAnswer::No};
    main().closeAction()->trigger();

    main().openAction()->trigger();
    dialogs.opens = {path};
    click(openDialog().Command2); // recorded in the recent list
    openDialog().close();
    main().openAction()->trigger();
    openDialog().SSTab1->SetTab(1);
    clickRow(openDialog().List1->widget(), 0);
    click(openDialog().Command6);
    ASSERT_TRUE(prompt().isVisible());
    QTest::keyClicks(prompt().Text1, "open sesame");
    QTest::keyClick(prompt().Text1, Qt::Key_Return);
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bob", "Cy"}));
    EXPECT_EQ(column(2), (std::vector<std::string>{"(None Entered)", "333", "(None Entered)"}));
    EXPECT_EQ(column(7)[2], "cy@example.org");
    EXPECT_EQ(editor().windowTitle(), QStringLiteral("Friends Created By Dee"));
    EXPECT_EQ(wrongMessages(), 0);
}

} // namespace
