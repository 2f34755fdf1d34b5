/*
 * Saves the editor's fields as a single entry file with Command2 and loads such a file back with
 * Command3. Paths come from the scripted dialogs, so each test queues its answers before it
 * clicks. Saved files are read back and deciphered to compare their plain text, in which "~"
 * separates the fields. Neither saving nor opening an entry touches the book's table or its
 * changed flag.
 */
#include "gui_fixture.hpp"
#include "../support/test_names.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace zarnu;
using namespace zarnu::test;

namespace {

// Starts with a book of one entry, Ann, with no row selected and all fields empty.
class EntryFiles : public GuiTest {
protected:
    void SetUp() override
    {
        start();
        openBook(writeBook("family.qdl", kPlainHeader, {makeEntry("Ann")}));
    }
};

// The name picked in the Save dialog and the name the file must then have, both inside the
// temporary folder.
struct Naming {
    const char* chosen;
    const char* written;
};

class EntryNaming : public EntryFiles, public ::testing::WithParamInterface<Naming> {};

// The comparison is case sensitive: "Bob.qdn" is kept, while "Bob.QDN" does not count as having
// the extension and becomes "Bob.QDN.qdn".
TEST_P(EntryNaming, AddsTheExtensionUnlessItEndsInLowerCaseQdn)
{
    dialogs.saves = {folder.file(GetParam().chosen)};
    click(editorButton("Command2"));
    EXPECT_TRUE(std::filesystem::exists(folder.file(GetParam().written)));
    EXPECT_EQ(dialogs.filters.back(), "Phone Book Entries (.qdn)|*.qdn*");
}

// GoogleTest wants unique test names without dots, so the chosen file name cannot serve as it is.
INSTANTIATE_TEST_SUITE_P(EntryFiles, EntryNaming,
    ::testing::Values(Naming{"Bob", "Bob.qdn"}, Naming{"Bob.qdn", "Bob.qdn"}, Naming{"Bob.QDN", "Bob.QDN.qdn"}),
    [](const auto& info) { return zarnu::test::case_name(info.index, info.param.chosen); });

// Ten fields joined end in an empty one: one "~" more keeps it, so the file
// reads back as ten empty fields, not nine.
TEST_F(EntryFiles, AllEmptyFieldsGiveTenSeparatorsAndReadBackAsTen)
{
    dialogs.saves = {folder.file("empty.qdn")};
    click(editorButton("Command2"));
    // Nine separators join ten fields; the tenth is the extra one that keeps the empty last field.
    EXPECT_EQ(readPlain(folder.file("empty.qdn")), std::string(10, '~'));
    EXPECT_EQ(split_fields(readPlain(folder.file("empty.qdn"))), std::vector<std::string>(10));
    EXPECT_FALSE(session().changed());
}

// An entry saved with empty notes opens with empty notes: what is in the
// notes field then does not stay, as it does for an older file of nine.
TEST_F(EntryFiles, AnEntrySavedWithEmptyNotesOpensWithThemEmpty)
{
    const std::vector<std::string> typed{"Cy", "1", "", "", "", "", "", "", "c@x", ""};
    for (std::size_t k = 0; k < typed.size(); ++k) field(static_cast<int>(k))->setText(QString::fromStdString(typed[k]));
    dialogs.saves = {folder.file("cy.qdn")};
    click(editorButton("Command2"));
    // Typed between saving and opening, so that an open which skipped the tenth field would leave
    // this text behind.
    field(9)->setText("notes typed since");
    dialogs.opens = {folder.file("cy.qdn")};
    click(editorButton("Command3"));
    EXPECT_EQ(fieldTexts(), typed);
    EXPECT_TRUE(messages.shown.empty());
}

// What is saved is what the fields show. Bob was added with a name only, so a displayed row writes
// the placeholder nine times, whereas empty fields saved straight from Add New mode are written
// empty.
TEST_F(EntryFiles, DisplayedEntryIsWrittenWithNoneEntered)
{
    addEntry({"Bob"});
    clickRow(nameList(), 1);
    dialogs.saves = {folder.file("bob.qdn")};
    click(editorButton("Command2"));
    EXPECT_EQ(readPlain(folder.file("bob.qdn")), "Bob~" + join_fields(std::vector<std::string>(9, "(None Entered)")));
}

TEST_F(EntryFiles, OpenEntryFillsTheFieldsButNotTheTable)
{
    Entry e = makeEntry("Cy");
    writeText(folder.file("cy.qdn"), entry_text(e));
    dialogs.opens = {folder.file("cy.qdn")};
    click(editorButton("Command3"));
    EXPECT_EQ(fieldTexts(), std::vector<std::string>(e.fields.begin(), e.fields.end()));
    EXPECT_EQ(column(0), std::vector<std::string>{"Ann"});
    EXPECT_FALSE(session().changed());
}

// Without the extra separator an empty tenth field is lost and the text splits into nine elements.
// The notes then have no value to take, so what was in the field stays.
TEST_F(EntryFiles, NineElementsLeaveTheNotesAlone)
{
    Entry e = makeEntry("Cy");
    e.fields[9] = "";
    writeText(folder.file("cy.qdn"), entry_text(e));
    field(9)->setText("kept notes");
    dialogs.opens = {folder.file("cy.qdn")};
    click(editorButton("Command3"));
    EXPECT_EQ(fieldTexts()[8], e.fields[8]);
    EXPECT_EQ(fieldTexts()[9], "kept notes");
}

TEST_F(EntryFiles, BookFilesAndBadFilesChangeNoField)
{
    field(0)->setText("typed");
    const auto before = fieldTexts();
    // The three clicks take these in order: a book instead of an entry, a file that does not
    // exist, and a cancel. All of them pass without a message.
    dialogs.opens = {folder.file("family.qdl"), folder.file("missing.qdn"), std::nullopt};
    click(editorButton("Command3"));
    click(editorButton("Command3"));
    click(editorButton("Command3"));
    EXPECT_EQ(fieldTexts(), before);
    EXPECT_TRUE(messages.shown.empty());
}

// The file exists and loads but holds no text to decipher. Unlike a missing file, this is reported
// to the user.
TEST_F(EntryFiles, EmptyRtfShowsTheDecryptMessageAndChangesNothing)
{
    writeText(folder.file("blank.qdn"), "", false);
    const auto before = fieldTexts();
    dialogs.opens = {folder.file("blank.qdn")};
    click(editorButton("Command3"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "You must first Type In something To Decrypt");
    EXPECT_EQ(fieldTexts(), before);
}

TEST_F(EntryFiles, CancelledDialogsChangeNothing)
{
    // Nothing is queued, and the script answers a request with an empty queue as a cancel.
    click(editorButton("Command2"));
    click(editorButton("Command3"));
    EXPECT_EQ(dialogs.asked, 2);
    EXPECT_TRUE(messages.shown.empty());
    // The iterator does not go into subfolders, so the program and hive folders count as one each.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3) << "program, hive, family.qdl";
}

TEST_F(EntryFiles, UnwritableEntryIsReported)
{
    // The folder "gone" does not exist, so the file cannot be created.
    dialogs.saves = {folder.file("gone/bob.qdn")};
    click(editorButton("Command2"));
    ASSERT_EQ(messages.shown.size(), 1u);
    // Finding the text at position 0 makes this a check of the beginning only; whatever follows it
    // is left open.
    EXPECT_EQ(messages.shown[0].text.rfind("The entry could not be saved.", 0), 0u);
}

#ifndef _WIN32
// An entry saved from a locked book is its owner's alone, as the book is;
// one from a book without a password is as readable as any new file.
TEST_F(EntryFiles, AnEntryOfALockedBookIsItsOwnersAlone)
{
    const auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 0777;
    };
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // plain file is expected to have 0666 less 022, that is 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    dialogs.saves = {folder.file("plain.qdn")};
    click(editorButton("Command2"));
    EXPECT_EQ(mode(folder.file("plain.qdn")), 0666 & ~mask);

    openBook(writeBook("locked.qdl", kLockedHeader, {makeEntry("S")}));
    lineEdit(prompt(), "Text1")->setText(QString::fromStdString(kLockedHeader.Password));
    click(button(prompt(), "Command1"));
    // Makes sure the prompt let the locked book in; otherwise the entry below would be saved from
    // the first book, which has no password.
    ASSERT_EQ(session().header().BookName, kLockedHeader.BookName);
    clickRow(nameList(), 0);
    dialogs.saves = {folder.file("s.qdn")};
    click(editorButton("Command2"));
    ASSERT_TRUE(std::filesystem::exists(folder.file("s.qdn")));
    EXPECT_EQ(mode(folder.file("s.qdn")), 0600U);
}
#endif

// The parts appear in a fixed order with six blanks between them, and the date and time are shown
// just as the header holds them.
TEST_F(EntryFiles, FileInformationShowsTheHeaderOnOneLine)
{
    click(editorButton("Command5"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Phone Book Name: Family      User Name: Ann      Date Created: 01/02/2026"
                                      "      Time Created: 09:08:07");
    EXPECT_EQ(messages.shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(messages.shown[0].title, "Zarnu");
}

} // namespace
