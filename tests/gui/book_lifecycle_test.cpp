/*
 * Drives the program's windows through opening, editing, saving and closing a phone book, and
 * compares the messages, the widgets and the file on disk with what is expected. A test starts the
 * program, writes a book into the fixture's folder, opens it, and then triggers menu actions or
 * clicks buttons. An answer to a question has to be put in messages.answers before the action that
 * asks it. Messages collect in messages.shown, so a test that counts those of one step clears the
 * list first. readPlain gives the text of a book, for checking what a save wrote; bytes gives the
 * file as it lies on disk, for checking that nothing was written.
 */
#include "gui_fixture.hpp"
#include "../support/parsed_book.hpp"

#include <set>

#include <filesystem>

using namespace zarnu;
using namespace zarnu::test;

namespace {

using Lifecycle = GuiTest;

// Two copies of the program on one book: each save keeps what the other
// saved since, and says so; nothing either typed is lost.
TEST_F(Lifecycle, TwoCopiesOnOneBookKeepEachOthersEntries)
{
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader, {makeEntry("Ann")});
    openBook(path);

    // The second copy has its own messages, dialogs, registry file and program folder, and shares
    // only the book file and the fixture's clock. These objects are declared before the
    // WindowOwner that uses them, so they are destroyed after it.
    RecordingMessages otherMessages;
    ScriptedFileDialogs otherDialogs;
    FileRegistry otherRegistry{folder.file("hive2/HKEY_CLASSES_ROOT.reg")};
    std::filesystem::create_directories(folder.file("program2"));
    Services otherServices{otherMessages, otherDialogs, otherRegistry, folder.file("program2"), [] {}, services.now};
    WindowOwner other(otherServices);
    other.start();
    // Opened before Bob is saved, so this copy knows only Ann; its own save below then meets an
    // entry on disk that it has never seen.
    ASSERT_TRUE(other.session().openBook(path));

    addEntry({"Bob", "01632 960001"});
    action("save")->trigger();
    EXPECT_TRUE(messages.shown.empty()) << "nothing changed on disk yet";

    // This save has to follow Bob's. It finds Ann and Bob on disk against its own Ann and Cid, so
    // it reports one entry added and leaves three in the file. The first copy, which has not seen
    // Cid, is then in the same position when it saves Dee.
    ASSERT_TRUE(other.session().addOrReplaceEntry(makeEntry("Cid")));
    ASSERT_TRUE(other.session().saveBook());
    ASSERT_EQ(otherMessages.shown.size(), 1U);
    EXPECT_NE(otherMessages.shown[0].text.find("Added there (1): Bob"), std::string::npos) << otherMessages.shown[0].text;

    clickInto(field(0)); // the save showed the last entry: a click on a greyed field goes back to adding
    addEntry({"Dee"});
    action("save")->trigger();
    // The first copy's earlier save showed nothing, so the list needs no clearing and the one
    // message is from this save.
    ASSERT_EQ(messages.shown.size(), 1U);
    EXPECT_NE(messages.shown[0].text.find("Added there (1): Cid"), std::string::npos) << messages.shown[0].text;
    const auto saved = zarnu::test::parsed_book(readPlain(path));
    ASSERT_TRUE(saved);
    // A set makes the comparison independent of the order of entries, but it would also hide an
    // entry saved twice; the count of 4 below covers that.
    std::set<std::string> names;
    for (const Entry& e : saved->entries) names.insert(e.fields[0]);
    EXPECT_EQ(names, (std::set<std::string>{"Ann", "Bob", "Cid", "Dee"}));
    EXPECT_EQ(saved->entries.size(), 4U) << "none twice";
    EXPECT_EQ(rows(nameList()).size(), 4U) << "the list shows what was saved";
}

TEST_F(Lifecycle, BookWithoutEntriesOpensAndSavesBackToItsHeader)
{
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader);
    openBook(path);
    EXPECT_TRUE(editor().isVisible());
    EXPECT_EQ(nameList()->count(), 0);
    EXPECT_EQ(session().header(), kPlainHeader);
    EXPECT_EQ(session().bookPath(), path);
    EXPECT_EQ(editor().windowTitle(), QStringLiteral("Family Created By Ann"));
    // Saving a book with entries ends with the last one shown and the Edit menu visible. Here
    // there is no entry to show, so the menu must stay as it was before the save.
    const bool editVisible = editMenuVisible();
    action("save")->trigger();
    EXPECT_EQ(readPlain(path), header_text(kPlainHeader));
    EXPECT_EQ(editMenuVisible(), editVisible);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Lifecycle, TrailingIncompleteGroupIsDroppedOnSave)
{
    start();
    const std::string path = folder.file("odd.qdl");
    // The tail adds three fields after B, too few for an entry of ten, so A and B are read and the
    // next save writes only those two.
    writeText(path, book_text(kPlainHeader, {makeEntry("A"), makeEntry("B")}) + "~x~y~z");
    openBook(path);
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(fieldTexts() == std::vector<std::string>(10)) << "OK selects no entry";
    action("save")->trigger();
    EXPECT_EQ(readPlain(path), book_text(kPlainHeader, {makeEntry("A"), makeEntry("B")}));
}

// A book another program ended in an empty field: opened one entry short
// and said once; then every Save writes what it shows, so three Saves lose
// nothing and none says another program removed an entry.
TEST_F(Lifecycle, ABookEndingInAnEmptyFieldKeepsItsEntriesThroughThreeSaves)
{
    start();
    EntryTable entries;
    for (const char* name : {"P0", "P1", "P2"}) {
        entries.push_back(makeEntry(name));
        // The empty tenth field of P0 and P1 is followed by the next entry and still counts. P2's
        // is the end of the file, so P2 is counted as 9 of 10 fields and left out.
        entries.back().fields[9] = "";
    }
    const std::string path = writeBook("ends-empty.qdl", kPlainHeader, entries);
    openBook(path);
    EXPECT_EQ(column(0), (std::vector<std::string>{"P0", "P1"}));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "The last entry of the phone book \"" + path +
                                          "\" is incomplete (9 of its 10 fields), so it was not read. Saving the "
                                          "book writes it without that entry.");
    EXPECT_EQ(messages.shown[0].title, "Zarnu");
    EXPECT_EQ(messages.shown[0].icon, MsgIcon::Exclamation);
    // With P2 gone, P1 is the last entry and its tenth field is empty too. If a save wrote that
    // ending the way the original file has it, the book would read back one entry shorter, which
    // is why the file is parsed after every save.
    const EntryTable shown{entries[0], entries[1]};
    for (int save = 0; save < 3; ++save) {
        SCOPED_TRACE(save);
        messages.shown.clear();
        action("save")->trigger();
        // The text after << is evaluated only when the check fails, and the list then has a front
        // element.
        EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
        EXPECT_EQ(column(0), (std::vector<std::string>{"P0", "P1"}));
        EXPECT_EQ(column(9), (std::vector<std::string>{"", ""}));
        const auto saved = zarnu::test::parsed_book(readPlain(path));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->entries, shown) << "the file reads back as the window shows it";
    }
    // Opened again, it is whole: nothing more to say.
    messages.shown.clear();
    openBook(path);
    EXPECT_EQ(column(0), (std::vector<std::string>{"P0", "P1"}));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(Lifecycle, CaptionIsExactlyNameCreatedByUser)
{
    start();
    // Name and user go into the caption untrimmed: " My Book ", " Created By " and "  x " join
    // with two spaces before "Created" and three before "x".
    openBook(writeBook("b.qdl", {" My Book ", "  x ", "", "d", "t"}));
    EXPECT_EQ(editor().windowTitle(), QStringLiteral(" My Book  Created By   x "));
}

TEST_F(Lifecycle, SavingEndsWithTheLastEntryShownAndKeepsBookChanged)
{
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader, {makeEntry("A"), makeEntry("B")});
    openBook(path);
    addEntry({"C", "c-home"});
    action("save")->trigger();
    EXPECT_EQ(nameList()->currentRow(), 2);
    EXPECT_EQ(fieldTexts()[0], "C");
    EXPECT_EQ(frame()->title(), QStringLiteral("Display Entry"));
    EXPECT_TRUE(editMenuVisible());
    // The Save action leaves changed() true, and so the close further down still asks.
    EXPECT_TRUE(session().changed());
    EXPECT_TRUE(nameList()->isEnabled());
    const auto parsed = zarnu::test::parsed_book(readPlain(path));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->entries.size(), 3u);
    EXPECT_EQ(parsed->entries[2].fields[1], "c-home");
    // addEntry was given two fields only; one left out is saved as this placeholder, not as an
    // empty string.
    EXPECT_EQ(parsed->entries[2].fields[2], "(None Entered)");

    messages.answers = {MsgAnswer::No};
    action("close")->trigger();
    ASSERT_EQ(messages.shown.size(), 1u) << "a close after a save still asks";
    EXPECT_EQ(messages.shown[0].text, "Do you want to save the changes you have made to your phone book?");
    EXPECT_EQ(messages.shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(messages.shown[0].buttons, MsgButtons::YesNo);
}

TEST_F(Lifecycle, OpeningOverAChangedBookAsksNothing)
{
    start();
    const std::string first = writeBook("first.qdl", kPlainHeader, {makeEntry("A")});
    openBook(first);
    addEntry({"unsaved"});
    // Taken after the entry was added and before the second book is opened, so equal bytes later
    // show that the unsaved entry was not written.
    const std::string before = bytes(first);
    openBook(writeBook("second.qdl", {"Work", "Ann", "", "d", "t"}, {makeEntry("W")}));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(column(0), std::vector<std::string>{"W"});
    EXPECT_EQ(bytes(first), before);
    // The flag stays set across the open, although nothing in the second book has been edited.
    EXPECT_TRUE(session().changed());
}

// One way for an open to fail. The file is made by a function because the folder it goes into
// belongs to the running test. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores.
struct BadBook {
    const char* name;
    std::function<std::string(const TempDir&)> make; // returns the path to open
    const char* message; // the start of the message shown
};

class FailedOpen : public GuiTest, public ::testing::WithParamInterface<BadBook> {};

TEST_P(FailedOpen, LeavesThePreviousBookIntact)
{
    start();
    const std::string good = writeBook("good.qdl", kPlainHeader, {makeEntry("A"), makeEntry("B")});
    openBook(good);
    const std::string bad = GetParam().make(folder);
    messages.shown.clear();
    openBook(bad);
    ASSERT_EQ(messages.shown.size(), 1u);
    // rfind with position 0 can match only at the start, so this checks a prefix; the rest of the
    // message may differ from case to case.
    EXPECT_EQ(messages.shown[0].text.rfind(GetParam().message, 0), 0u) << messages.shown[0].text;
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(session().header(), kPlainHeader);
    EXPECT_EQ(session().bookPath(), good);
    EXPECT_EQ(editor().windowTitle(), QStringLiteral("Family Created By Ann"));
    EXPECT_TRUE(editor().isVisible());
    EXPECT_TRUE(menusOn());
    // The save shows where the session really points: it must write both entries to the good book,
    // not to the path that failed.
    action("save")->trigger();
    EXPECT_EQ(readPlain(good), book_text(kPlainHeader, {makeEntry("A"), makeEntry("B")}));
}

// The zero byte in "undecipherable" is appended as a char, because a string built from a literal
// ends at its first zero byte. "short_header" has four fields where a header has five.
INSTANTIATE_TEST_SUITE_P(Lifecycle, FailedOpen, ::testing::Values(
    BadBook{"missing", [](const TempDir& d) { return d.file("none.qdl"); }, "The file"},
    BadBook{"not_rtf", [](const TempDir& d) { std::ofstream(d.file("x.qdl")) << "plain"; return d.file("x.qdl"); }, "The file"},
    BadBook{"folder", [](const TempDir& d) { return d.path().string(); }, "The file"},
    BadBook{"empty_text", [](const TempDir& d) { GuiTest::writeText(d.file("e.qdl"), "", false); return d.file("e.qdl"); },
            "You must first Type In something To Decrypt"},
    BadBook{"undecipherable", [](const TempDir& d) { GuiTest::writeText(d.file("u.qdl"), std::string("ab") + '\0', false); return d.file("u.qdl"); }, "The file"},
    BadBook{"too_long", [](const TempDir& d) { GuiTest::writeText(d.file("l.qdl"), std::string(32766, 'a')); return d.file("l.qdl"); }, "Error n°6"},
    BadBook{"short_header", [](const TempDir& d) { GuiTest::writeText(d.file("s.qdl"), "a~b~c~d"); return d.file("s.qdl"); }, "The file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, CloseYesAfterAnEarlierNoCannotDestroyTheLastBook)
{
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader, {makeEntry("A")});
    openBook(path);
    addEntry({"B"});
    messages.answers = {MsgAnswer::No};
    action("close")->trigger();
    // Answering No closes the book but leaves the flag set, so the flag alone cannot decide
    // whether the next close asks.
    EXPECT_TRUE(session().changed());
    const std::string before = bytes(path);
    // New Phone Book runs Close Phone Book again: no book is held, so no question and no write.
    messages.shown.clear();
    // No question is expected, yet Yes is ready: if one were asked after all, it would be answered
    // with a save, and the two checks below would show it.
    messages.answers = {MsgAnswer::Yes};
    action("new")->trigger();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(bytes(path), before);
    click(button(newDialog(), "Command2"));
}

TEST_F(Lifecycle, CloseYesSavesAndClearsTheFlag)
{
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader, {makeEntry("A"), makeEntry("B")});
    openBook(path);
    addEntry({"C"});
    messages.answers = {MsgAnswer::Yes};
    click(editorButton("Command4"));
    // Unlike the Save action, a close answered with Yes clears the flag once the book is written.
    EXPECT_FALSE(session().changed());
    EXPECT_FALSE(editor().isVisible());
    EXPECT_TRUE(menusOff()) << "also after the save walked the rows";
    for (int k = 0; k < 10; ++k) EXPECT_EQ(column(k).size(), 0u);
    EXPECT_EQ(fieldTexts(), std::vector<std::string>(10));
    const auto parsed = zarnu::test::parsed_book(readPlain(path));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->entries.size(), 3u);

    openBook(path);
    EXPECT_EQ(fieldTexts(), std::vector<std::string>(10)) << "fields empty until a row is selected";
}

TEST_F(Lifecycle, CloseWithoutChangesAsksNothing)
{
    start();
    openBook(writeBook("family.qdl", kPlainHeader));
    action("close")->trigger();
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(menusOff());
}

// Fails every write, as a full disk would.
class NoSpace : public WriteSink {
public:
    // Keeps to the convention of POSIX write, -1 with the reason in errno, and takes no bytes, so
    // there is no partial write to continue from.
    long write(int, const char*, std::size_t) override { errno = ENOSPC; return -1; }
};

TEST_F(Lifecycle, AFailedSaveKeepsTheTableAndTellsTheUser)
{
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader, {makeEntry("A")});
    openBook(path);
    addEntry({"B"});
    const std::string before = bytes(path);
    NoSpace full;
    owner->store().setWriteSink(&full);
    messages.answers = {MsgAnswer::Yes};
    action("new")->trigger();
    // New Phone Book closes the open book first: message 0 is the question whether to save,
    // answered Yes, and message 1 reports that the save failed.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].text.rfind("The phone book could not be saved.", 0), 0u);
    EXPECT_EQ(bytes(path), before);
    EXPECT_TRUE(editor().isVisible());
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(session().changed());
    EXPECT_TRUE(menusOn());
    EXPECT_FALSE(newDialog().isVisible()) << "New Phone Book does not go on";
    EXPECT_TRUE(main().isEnabled());

    // The close box does not throw the table away either.
    messages.answers = {MsgAnswer::Yes};
    editor().close();
    // A close box that succeeds destroys the editor. After a failed save the editor has to stay,
    // since B exists only in its table.
    EXPECT_TRUE(owner->hasEditor());
    EXPECT_EQ(column(0), (std::vector<std::string>{"A", "B"}));
    // The store outlives the local sink, so its pointer is taken back before the sink is
    // destroyed.
    owner->store().setWriteSink(nullptr);
}

TEST_F(Lifecycle, TooLongBookIsRefusedAndTheFileKept)
{
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader);
    openBook(path);
    const std::string before = bytes(path);
    // Ten names of 3300 characters make 33000, before separators and the other fields are counted.
    const std::string big(3300, 'x');
    for (int i = 0; i < 10; ++i) addEntry({big});
    // Drops anything shown while the entries were added, so that the count below is the save's
    // alone.
    messages.shown.clear();
    action("save")->trigger();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("too large"), std::string::npos);
    EXPECT_EQ(bytes(path), before);
    EXPECT_TRUE(nameList()->isEnabled());
}

TEST_F(Lifecycle, UnencryptibleBookIsRefusedAndTheFileKept)
{
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader);
    openBook(path);
    const std::string before = bytes(path);
    Entry damaged; // only a damaged table could hold it: the fields refuse it
    // Every other field is plain text, which leaves the first one as the only reason for a
    // refusal.
    damaged.fields.fill("x");
    damaged.fields[0] = "ÿ";
    session().addOrReplaceEntry(damaged);
    action("save")->trigger();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "This text is unencryptible.");
    EXPECT_EQ(bytes(path), before);
}

TEST_F(Lifecycle, ReadOnlyTargetIsReported)
{
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader);
    openBook(path);
    // The book is replaced only after it was opened, so the open succeeds and the save is what
    // fails. A directory in the way stops even a user whom file permissions do not.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path); // a folder where the book was: no write can replace it
    action("save")->trigger();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.rfind("The phone book could not be saved.", 0), 0u);
}

TEST_F(Lifecycle, CloseBoxDestroysTheEditorAndTheNextUseIsFresh)
{
    start();
    openBook(writeBook("family.qdl", kPlainHeader, {makeEntry("A")}));
    clickRow(nameList(), 0);
    editor().close();
    // Has to come before the next call of editor(), which makes a new editor when there is none.
    EXPECT_FALSE(owner->hasEditor());
    EXPECT_TRUE(menusOff());
    // The new editor has its initial caption and frame title, with nothing left of the book or of
    // the row selected before.
    EXPECT_EQ(editor().windowTitle(), QStringLiteral("Form2"));
    EXPECT_EQ(frame()->title(), QStringLiteral("Add New"));
}

} // namespace
