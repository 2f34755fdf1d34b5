/*
 * Drives the New Phone Book dialog with clicks and keystrokes, then checks what reached the disk,
 * the session and the windows. A test calls start(), triggers the "new" action, fills the boxes
 * and presses Command1, which adds the user name to the history in na.qds, asks for a save path
 * and writes the ciphered book. Answers for the save dialog and the message boxes are queued in
 * dialogs.saves and messages.answers, so they must be in place before the click that uses them.
 * Both files join their fields with "~". The history is plain text and is loaded at start or when
 * the dialog is made afresh, not after each append.
 */
#include "gui_fixture.hpp"
#include "../support/test_names.hpp"
#include "../support/parsed_book.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace zarnu;
using namespace zarnu::test;

namespace {

class NewBook : public GuiTest {
protected:
    // Returns the rows in order, with the "-Clear List-" row counted as one of them, so an
    // expected list has to name it too.
    std::vector<std::string> comboItems()
    {
        std::vector<std::string> out;
        for (int i = 0; i < userBox()->count(); ++i) out.push_back(userBox()->itemText(i).toStdString());
        return out;
    }
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand. The index is set first so that a slot reading the current row finds
    // the new one.
    void choose(int index)
    {
        userBox()->setCurrentIndex(index);
        emit userBox()->activated(index);
    }
    // Replaces the text with real key presses, as the box opens holding "Name:".
    // BoxesRefuseTheSeparator depends on the keys going through the box one by one.
    void typeUser(const QString& name)
    {
        clickInto(userBox()->lineEdit());
        selectAllKeys();
        typeKeys(name);
    }
};

TEST_F(NewBook, FirstRunWithoutHistory)
{
    start();
    EXPECT_TRUE(comboItems().empty()) << "no -Clear List- either";
    action("new")->trigger();
    EXPECT_TRUE(newDialog().isVisible());
    EXPECT_FALSE(main().isEnabled());
    EXPECT_EQ(newDialog().windowTitle(), QStringLiteral("New Phone Book"));
    EXPECT_EQ(lineEdit(newDialog(), "Text2")->text(), QStringLiteral("Phone Book 1"));
    EXPECT_EQ(userBox()->currentText(), QStringLiteral("Name:"));
    typeUser("Ann");
    // The path is given without an extension; the book must land at the same path with ".qdl"
    // added.
    const std::string chosen = folder.file("family");
    dialogs.saves = {chosen};
    click(button(newDialog(), "Command1"));
    EXPECT_EQ(readRaw(programFile("na.qds")), "Ann");
    const std::string path = chosen + ".qdl";
    // The fields are book name, user name, password, date and time. No password was typed, so the
    // third is empty and two separators stand side by side.
    EXPECT_EQ(readPlain(path), "Phone Book 1~Ann~~22/12/2026~10:11:12");
    EXPECT_NE(readRaw(path), readPlain(path)) << "ciphered";
    EXPECT_EQ(session().newBookPath(), path);
    EXPECT_EQ(session().bookPath(), path);
    EXPECT_TRUE(main().isEnabled());
    EXPECT_FALSE(newDialog().isVisible());
    EXPECT_TRUE(editor().isVisible());
    EXPECT_TRUE(menusOn());
    EXPECT_EQ(session().header().BookName, "Phone Book 1");
    EXPECT_EQ(editor().windowTitle(), QStringLiteral("Phone Book 1 Created By Ann"));
    EXPECT_TRUE(messages.shown.empty());
}

#ifndef _WIN32
// A book made with a password is its owner's alone.
TEST_F(NewBook, ALockedBookIsItsOwnersAlone)
{
    start();
    // With a fixed mask of 022 a file created with mode 0666 comes out as 0644, so the expected
    // mode does not hang on the caller's own mask, which is put back at the end.
    const mode_t mask = ::umask(022);
    for (const char* password : {"", "s3cret"}) {
        action("new")->trigger();
        typeUser("Ann");
        lineEdit(newDialog(), "Text3")->setText(QString::fromLatin1(password));
        const std::string chosen = folder.file(*password ? "locked" : "plain");
        dialogs.saves = {chosen};
        click(button(newDialog(), "Command1"));
        struct stat st {};
        ASSERT_EQ(::stat((chosen + ".qdl").c_str(), &st), 0);
        // The 0777 mask strips the file type bits that st_mode also carries. Only the book with a
        // password must lose the group and other bits.
        EXPECT_EQ(st.st_mode & 0777, *password ? 0600U : 0644U) << "password \"" << password << "\"";
    }
    ::umask(mask);
    EXPECT_EQ(readPlain(folder.file("locked.qdl")), "Phone Book 1~Ann~s3cret~22/12/2026~10:11:12");
}
#endif

TEST_F(NewBook, HistoryFillsTheListAndClearListEmptiesIt)
{
    // The history has to exist before start(), which is when the list is filled from it.
    writeText(programFile("na.qds"), "Ann~Bob", false);
    start();
    EXPECT_EQ(comboItems(), (std::vector<std::string>{"Ann", "Bob", "-Clear List-"}));
    // Row 0 is Ann and row 1 is Bob, so row 2 is "-Clear List-". Choosing it empties the file and
    // leaves one empty row above itself, unlike a first run without a file, which has no rows at
    // all.
    choose(2);
    EXPECT_EQ(readRaw(programFile("na.qds")), "");
    EXPECT_EQ(comboItems(), (std::vector<std::string>{"", "-Clear List-"}));
    EXPECT_EQ(userBox()->currentText(), QString());
}

// What counts is how the name got into the box, not whether the history has it already: Bob picked
// from the list adds nothing, Bob typed adds a duplicate.
TEST_F(NewBook, AChosenNameIsNotAppendedATypedOneAlwaysIs)
{
    writeText(programFile("na.qds"), "Ann~Bob", false);
    start();
    action("new")->trigger();
    choose(1);
    dialogs.saves = {folder.file("a.qdl")};
    click(button(newDialog(), "Command1"));
    EXPECT_EQ(readRaw(programFile("na.qds")), "Ann~Bob");
    EXPECT_EQ(session().header().UserName, "Bob");

    action("new")->trigger();
    typeUser("Bob");
    dialogs.saves = {folder.file("b.qdl")};
    click(button(newDialog(), "Command1"));
    EXPECT_EQ(readRaw(programFile("na.qds")), "Ann~Bob~Bob");
    EXPECT_EQ(comboItems().size(), 3u) << "the list changes only at the load step";
}

// The "Name:" the box starts with is not treated as a missing user name; left alone, it goes into
// the book and the history like a typed one.
TEST_F(NewBook, NameColonStaysAsTheUserName)
{
    start();
    action("new")->trigger();
    dialogs.saves = {folder.file("a.qdl")};
    click(button(newDialog(), "Command1"));
    EXPECT_EQ(session().header().UserName, "Name:");
    EXPECT_EQ(readRaw(programFile("na.qds")), "Name:");
}

TEST_F(NewBook, InputChecks)
{
    start();
    action("new")->trigger();
    lineEdit(newDialog(), "Text2")->clear();
    click(button(newDialog(), "Command1"));
    // Two spaces pass the check for an empty book name, which lets this click reach the check of
    // the user name.
    lineEdit(newDialog(), "Text2")->setText("  ");
    userBox()->setEditText("");
    click(button(newDialog(), "Command1"));
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "You must have a name for your phone book.");
    EXPECT_EQ(messages.shown[1].text, "You must have a user name.");
    EXPECT_EQ(messages.shown[1].icon, MsgIcon::Information);
    // Both checks come before the save dialog, so a refused input never asks for a path.
    EXPECT_EQ(dialogs.asked, 0);
    typeUser("Ann");
    dialogs.saves = {folder.file("blank.qdl")};
    click(button(newDialog(), "Command1"));
    EXPECT_EQ(session().header().BookName, "  ") << "a blank name is accepted";
}

// What the save dialog returns, and the file name the book must then have.
struct QdlNaming {
    const char* chosen;
    const char* written;
};
// NewBook already derives from the gtest Test class, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class NewBookNaming : public NewBook, public ::testing::WithParamInterface<QdlNaming> {};

// The extension is compared with case: "Home.QDL" does not count as ending in ".qdl" and becomes
// "Home.QDL.qdl".
TEST_P(NewBookNaming, AddsTheExtensionUnlessItEndsInLowerCaseQdl)
{
    start();
    action("new")->trigger();
    dialogs.saves = {folder.file(GetParam().chosen)};
    click(button(newDialog(), "Command1"));
    EXPECT_TRUE(std::filesystem::exists(folder.file(GetParam().written)));
    EXPECT_EQ(session().bookPath(), folder.file(GetParam().written));
    EXPECT_EQ(dialogs.filters.back(), "Phone Books (.qdl)|*.qdl*");
}

INSTANTIATE_TEST_SUITE_P(NewBook, NewBookNaming,
    ::testing::Values(QdlNaming{"Home", "Home.qdl"}, QdlNaming{"Home.qdl", "Home.qdl"}, QdlNaming{"Home.QDL", "Home.QDL.qdl"}),
    [](const auto& info) { return zarnu::test::case_name(info.index, info.param.chosen); });

// The name is recorded before the save dialog opens, so a cancelled save does not take it back,
// and pressing the button twice records it twice.
TEST_F(NewBook, CancelledSaveKeepsTheTypedNameInTheHistory)
{
    start();
    action("new")->trigger();
    typeUser("Cy");
    click(button(newDialog(), "Command1")); // the save dialog is cancelled
    EXPECT_TRUE(newDialog().isVisible());
    EXPECT_FALSE(main().isEnabled());
    EXPECT_EQ(readRaw(programFile("na.qds")), "Cy");
    click(button(newDialog(), "Command1"));
    EXPECT_EQ(readRaw(programFile("na.qds")), "Cy~Cy");
    EXPECT_TRUE(messages.shown.empty());
}

// Command2 only hides the dialog: the next "new" shows the same one with its texts. Closing the
// window, tested next, destroys it and brings the defaults back.
TEST_F(NewBook, CancelTurnsTheBookMenusOffAndKeepsTheBoxes)
{
    start();
    action("new")->trigger();
    lineEdit(newDialog(), "Text2")->setText("Work");
    lineEdit(newDialog(), "Text3")->setText("pw");
    click(button(newDialog(), "Command2"));
    EXPECT_FALSE(newDialog().isVisible());
    EXPECT_TRUE(main().isEnabled());
    EXPECT_TRUE(menusOff());
    action("new")->trigger();
    EXPECT_EQ(lineEdit(newDialog(), "Text2")->text(), QStringLiteral("Work"));
    EXPECT_EQ(lineEdit(newDialog(), "Text3")->text(), QStringLiteral("pw"));
}

TEST_F(NewBook, CloseBoxRunsCancelAndTheNextUseIsFresh)
{
    start();
    action("new")->trigger();
    lineEdit(newDialog(), "Text2")->setText("Work");
    newDialog().close();
    EXPECT_TRUE(main().isEnabled());
    EXPECT_FALSE(owner->hasNewBookDialog());
    action("new")->trigger();
    EXPECT_EQ(lineEdit(newDialog(), "Text2")->text(), QStringLiteral("Phone Book 1"));
}

TEST_F(NewBook, NewPhoneBookOverAChangedBookAsksFirst)
{
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader);
    openBook(path);
    addEntry({"Bob"});
    // The answer is queued before "new" is triggered, because the question comes up during that
    // call.
    messages.answers = {MsgAnswer::Yes};
    action("new")->trigger();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Do you want to save the changes you have made to your phone book?");
    EXPECT_TRUE(newDialog().isVisible());
    ASSERT_TRUE(zarnu::test::parsed_book(readPlain(path)));
    // The book was written without entries, so one entry on disk proves that the Yes saved it
    // before the new dialog came up.
    EXPECT_EQ(zarnu::test::parsed_book(readPlain(path))->entries.size(), 1u);
}

// A "~" inside a box would split one field into two and shift those after it, so the key is
// dropped and the letters around it stay: "a~b" becomes "ab".
TEST_F(NewBook, BoxesRefuseTheSeparator)
{
    start();
    action("new")->trigger();
    clickInto(lineEdit(newDialog(), "Text2"));
    selectAllKeys();
    typeKeys("a~b");
    clickInto(lineEdit(newDialog(), "Text3"));
    typeKeys("p~w");
    typeUser("u~v");
    EXPECT_EQ(lineEdit(newDialog(), "Text2")->text(), QStringLiteral("ab"));
    EXPECT_EQ(lineEdit(newDialog(), "Text3")->text(), QStringLiteral("pw"));
    EXPECT_EQ(userBox()->currentText(), QStringLiteral("uv"));
}

TEST_F(NewBook, UnencryptibleHeaderIsNeverWrittenPlain)
{
    // The clock supplies two of the header's fields. A time with characters the cipher cannot take
    // makes the header fail although the user typed nothing odd.
    services.now = [] { return std::pair<std::string, std::string>{"22/12/2026", "10:11 午後"}; };
    start();
    action("new")->trigger();
    dialogs.saves = {folder.file("a.qdl")};
    click(button(newDialog(), "Command1"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "This text is unencryptible.");
    EXPECT_FALSE(std::filesystem::exists(folder.file("a.qdl")));
    EXPECT_TRUE(newDialog().isVisible());
}

TEST_F(NewBook, UnwritableBookIsReportedAndHistoryFailureIsNot)
{
    start();
    std::filesystem::remove_all(services.programFolder); // no history can be written
    action("new")->trigger();
    dialogs.saves = {folder.file("gone/a.qdl")};
    click(button(newDialog(), "Command1"));
    // Two writes failed, the history and the book, but just the book's failure is reported.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.rfind("The phone book could not be created.", 0), 0u);
    EXPECT_TRUE(newDialog().isVisible());
    EXPECT_EQ(session().bookPath(), "");
    dialogs.saves = {folder.file("a.qdl")};
    click(button(newDialog(), "Command1"));
    EXPECT_TRUE(editor().isVisible());
}

TEST_F(NewBook, HistoryNeverFilledFromAnotherSplit)
{
    start();
    // Cancelling the prompt below leaves the dialog to be reopened with a history that cannot be
    // split; the rows must then hold neither these header fields nor the long text.
    openBook(writeBook("locked.qdl", kLockedHeader)); // its header, password included, waits in the split list
    click(button(prompt(), "Command2"));
    writeText(programFile("na.qds"), std::string(32766, 'a'), false);
    newDialog().close();
    action("new")->trigger();
    EXPECT_EQ(comboItems(), std::vector<std::string>{"-Clear List-"});
}

TEST_F(NewBook, LongHistoryDropsTheOldestNames)
{
    std::vector<std::string> names;
    for (int i = 0; i < 4000; ++i) names.push_back("user" + std::to_string(i));
    std::string text = join_fields(names);
    // The 4000 names joined make 34889 characters. Names leave from the front until "~newcomer"
    // just fits, so the first append drops nothing and the second, 308 characters with its
    // separator, has to push old names out.
    while (!fits_split_limit(text + "~newcomer")) {
        names.erase(names.begin());
        text = join_fields(names);
    }
    writeText(programFile("na.qds"), text, false);
    start();
    action("new")->trigger();
    typeUser("newcomer");
    dialogs.saves = {folder.file("a.qdl")};
    click(button(newDialog(), "Command1"));
    typeUser("another" + QString(300, u'z'));
    action("new")->trigger();
    dialogs.saves = {folder.file("b.qdl")};
    click(button(newDialog(), "Command1"));
    const std::string stored = readRaw(programFile("na.qds"));
    EXPECT_TRUE(fits_split_limit(stored));
    EXPECT_NE(stored.find("~newcomer~another" + std::string(300, 'z')), std::string::npos);
    // The front name here is the oldest that was still in the file at start, so its absence shows
    // that trimming takes from the old end.
    EXPECT_EQ(stored.rfind(names.front() + "~", 0), std::string::npos);
}

TEST_F(NewBook, TabOrderPutsThePasswordBeforeTheUserName)
{
    start();
    std::vector<QWidget*> expected{lineEdit(newDialog(), "Text2"), lineEdit(newDialog(), "Text3"), userBox(), button(newDialog(), "Command1"),
                                   button(newDialog(), "Command2")};
    std::vector<QWidget*> chain;
    QWidget* w = expected.front();
    // The focus chain is a ring that also holds inner widgets, so the walk keeps only tab stops
    // among the expected five and ends when it has them or is back at the first.
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && std::find(expected.begin(), expected.end(), w) != expected.end())
            chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != expected.front() && chain.size() < expected.size());
    EXPECT_EQ(chain, expected);
}

} // namespace
