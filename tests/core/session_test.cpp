// The session on its own, with texts kept in memory: what it starts with,
// and how a book and a book waiting for its password move through it.
#include <gtest/gtest.h>

#include <map>

#include "core/book_session.hpp"
#include "core/cipher.hpp"
#include "../support/memory_store.hpp"
#include "../support/recording_messages.hpp"
#include "../support/parsed_book.hpp"

using namespace zarnu;

namespace {

// The fixture joins a real session to a store and a message recorder that live in memory, so no
// test touches a disk or a window. A test puts enciphered books into the store, drives the session
// as the windows would, and then looks at the session's own state or deciphers what the store
// holds. The session is built from the store, the messages and the splitter, so it has to be
// declared after them; members are built in that order and destroyed in reverse.
class Session : public ::testing::Test {
protected:
    test::MemoryStore store;
    test::RecordingMessages messages;
    FieldSplitter splitter{messages};
    BookSession session{store, messages, splitter};

    // Writes straight into the store without going through the session, so the same call lays down
    // the first file and later plays another program that changes it behind an open book. The
    // ASSERT leaves only this helper: if enciphering fails, the calling test runs on with the old
    // file, though it is marked as failed.
    void put(const std::string& path, const BookHeader& h, const EntryTable& e = {})
    {
        std::string text;
        ASSERT_EQ(encipher(book_text(h, e), text), CipherStatus::Ok);
        store.files[path] = text;
    }
    static Entry named(const std::string& n)
    {
        Entry e;
        // Unused fields hold kNoneEntered, not an empty string. The two are different to the
        // format: a book whose very last field is empty reads back one entry short.
        e.fields.fill(kNoneEntered);
        e.fields[0] = n;
        return e;
    }
};

// The third value is the password. It is empty here, so this book opens at once, while "pw" in
// kLocked makes every open wait for checkPassword.
const BookHeader kHeader{"Family", "Ann", "", "22/12/2026", "10:00:00"};
const BookHeader kLocked{"Secret", "Bea", "pw", "d", "t"};

// ---- another program's changes to the book on show

class SessionMerge : public Session {
protected:
    // Reads the names back from the stored text and not from the session, so a test can tell what
    // was written from what is shown. It returns a value, so it can use only EXPECT; text that
    // does not parse gives an empty list, and a missing path makes at() throw, which fails the
    // test.
    std::vector<std::string> savedNames(const std::string& path)
    {
        std::string plain;
        EXPECT_EQ(decipher(store.files.at(path), plain), CipherStatus::Ok);
        const auto book = zarnu::test::parsed_book(plain);
        std::vector<std::string> out;
        if (book)
            for (const Entry& x : book->entries) out.push_back(x.fields[0]);
        return out;
    }
    // The session's side of the same question: its table in row order, to be set against
    // savedNames.
    std::vector<std::string> shownNames()
    {
        std::vector<std::string> out;
        for (const Entry& x : session.entries()) out.push_back(x.fields[0]);
        return out;
    }
};

TEST_F(SessionMerge, ASaveKeepsWhatAnotherProgramAddedAndSaysSo)
{
    put("b", kHeader, {named("A")});
    ASSERT_TRUE(session.openBook("b"));
    ASSERT_TRUE(session.addOrReplaceEntry(named("B")));
    put("b", kHeader, {named("A"), named("C")}); // another program's import
    // Drops whatever the steps so far may have said, so that the count below is of the save's
    // messages alone.
    messages.shown.clear();
    ASSERT_TRUE(session.saveBook());
    // The book was opened with A; here B was added, there C. This side's rows come first in their
    // own order and what was added there follows, which gives A, B, C.
    EXPECT_EQ(savedNames("b"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "B", "C"})) << "the windows show what was saved";
    ASSERT_EQ(messages.shown.size(), 1U);
    EXPECT_NE(messages.shown[0].text.find("Added there (1): C"), std::string::npos) << messages.shown[0].text;
    EXPECT_EQ(store.savedHeld, (std::vector<bool>{true})) << "read again and written under the book lock";
    EXPECT_EQ(store.heldNow, 0);

    // The base follows the save: a later outside change is told alone.
    put("b", kHeader, {named("A"), named("B"), named("C"), named("D")});
    ASSERT_TRUE(session.addOrReplaceEntry(named("E")));
    messages.shown.clear();
    ASSERT_TRUE(session.saveBook());
    // The last save left A, B, C as the base. E was typed here and D came in there, so D goes
    // after E although it was in the file first.
    EXPECT_EQ(savedNames("b"), (std::vector<std::string>{"A", "B", "C", "E", "D"}));
    ASSERT_EQ(messages.shown.size(), 1U);
    EXPECT_NE(messages.shown[0].text.find("Added there (1): D"), std::string::npos) << messages.shown[0].text;
}

TEST_F(SessionMerge, AnUnchangedFileIsWrittenWithoutAWord)
{
    put("b", kHeader, {named("A")});
    ASSERT_TRUE(session.openBook("b"));
    ASSERT_TRUE(session.addOrReplaceEntry(named("B")));
    messages.shown.clear();
    ASSERT_TRUE(session.saveBook());
    EXPECT_EQ(savedNames("b"), (std::vector<std::string>{"A", "B"}));
    // The table has changed but the file is still the one that was opened, so there is nothing
    // from outside to report.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(SessionMerge, ARemovalThereYieldsToAnEditHere)
{
    put("b", kHeader, {named("A"), named("B")});
    ASSERT_TRUE(session.openBook("b"));
    // Selecting the row and then calling editEntry is what turns the next addOrReplaceEntry into a
    // replacement of row 0. Without these two calls it would add a second A.
    session.selectEntry(0);
    session.editEntry();
    Entry changed = named("A");
    changed.fields[1] = "01632 960000";
    ASSERT_FALSE(session.addOrReplaceEntry(changed)); // a replacement adds nothing
    put("b", kHeader, {named("B")}); // A removed elsewhere
    ASSERT_TRUE(session.saveBook());
    // A was edited here and removed there. The edit wins, so A is written back, and in its old
    // place before B.
    EXPECT_EQ(savedNames("b"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(session.entries()[0].fields[1], "01632 960000");
}

TEST_F(SessionMerge, ABookHeldByAnotherProgramIsNotWrittenAndSaysWhy)
{
    put("b", kHeader, {named("A")});
    ASSERT_TRUE(session.openBook("b"));
    ASSERT_TRUE(session.addOrReplaceEntry(named("B")));
    // This must be a copy, since it is compared with the file after the refused save.
    const std::string before = store.files.at("b");
    store.busy = true;
    messages.shown.clear();
    EXPECT_FALSE(session.saveBook());
    EXPECT_EQ(store.files.at("b"), before);
    ASSERT_EQ(messages.shown.size(), 1U);
    EXPECT_NE(messages.shown[0].text.find("could not be saved"), std::string::npos);
    EXPECT_NE(messages.shown[0].text.find("Another program"), std::string::npos);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "B"})) << "nothing typed is lost";
    store.busy = false;
    // The refused save left the table and its changes as they were, so the same call succeeds once
    // the book is free, with nothing typed again.
    EXPECT_TRUE(session.saveBook());
}

// Like named, with one more field set. The value is written after the name, so passing 0 as the
// field would replace the name.
Entry person(const std::string& n, std::size_t field, const std::string& value)
{
    Entry e;
    e.fields.fill(kNoneEntered);
    e.fields[0] = n;
    e.fields[field] = value;
    return e;
}

// One person changed here and there is still one person: each field takes
// the side that changed it, and where both changed one field this side's
// value stays and the other's goes to the notes.
TEST_F(SessionMerge, AnEntryChangedOnBothSidesStaysOneEntry)
{
    put("b", kHeader, {person("Ann Smith", 1, "01632 960001"), named("Bob")});
    ASSERT_TRUE(session.openBook("b"));
    session.selectEntry(0);
    session.editEntry();
    Entry mine = person("Ann Smith", 1, "01632 960002"); // her home phone, here
    mine.fields[2] = "07700 900001";                     // and her mobile
    session.addOrReplaceEntry(mine);
    // Field 1 repeats the number the book was opened with, so it counts as unchanged on this side
    // and the new number typed here wins without any conflict.
    Entry theirs = person("Ann Smith", 1, "01632 960001");
    theirs.fields[3] = "020 7946 0001"; // a sync brought her work phone
    theirs.fields[2] = "07700 900009";  // and another mobile
    put("b", kHeader, {theirs, named("Bob")});
    messages.shown.clear();
    ASSERT_TRUE(session.saveBook());
    EXPECT_EQ(savedNames("b"), (std::vector<std::string>{"Ann Smith", "Bob"})) << "never two Ann Smiths";
    const Entry& ann = session.entries()[0];
    EXPECT_EQ(ann.fields[1], "01632 960002");
    EXPECT_EQ(ann.fields[2], "07700 900001") << "this side's value stays in the field";
    EXPECT_EQ(ann.fields[3], "020 7946 0001");
    // Only field 2 was changed on both sides, so only it leaves a note. The whole field is
    // compared: the notes held kNoneEntered on both sides, and the line takes its place instead of
    // being added after it.
    EXPECT_EQ(ann.fields[9], "From another program: Mobile Phone 07700 900009");
    ASSERT_EQ(messages.shown.size(), 1U);
    EXPECT_NE(messages.shown[0].text.find("Changed on both sides"), std::string::npos) << messages.shown[0].text;
    EXPECT_NE(messages.shown[0].text.find("Ann Smith"), std::string::npos) << messages.shown[0].text;
}

// The message about what came in waits until the file is written and free:
// another program that wants the book goes on meanwhile.
TEST_F(SessionMerge, TheBookIsFreeWhileAMessageIsUp)
{
    put("b", kHeader, {named("A")});
    ASSERT_TRUE(session.openBook("b"));
    ASSERT_TRUE(session.addOrReplaceEntry(named("B")));
    put("b", kHeader, {named("A"), named("C")});
    std::vector<int> heldAtMessage;
    // The callback runs while a message is up and records how many locks are held at that moment.
    // The expected list {0} therefore checks two things: exactly one message came, and the book
    // was not held during it.
    messages.whileShown = [&](const MessageRequest&) { heldAtMessage.push_back(store.heldNow); };
    ASSERT_TRUE(session.saveBook());
    EXPECT_EQ(heldAtMessage, (std::vector<int>{0}));
    EXPECT_EQ(savedNames("b"), (std::vector<std::string>{"A", "B", "C"}));
}

// Another book put in this book's file is never merged: the user is asked
// whether to write this book over it, and a locked book's entries are
// never read.
TEST_F(SessionMerge, AnotherBookInTheFileIsAskedAboutNeverMerged)
{
    for (const MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Yes}) {
        SCOPED_TRACE(answer == MsgAnswer::Yes ? "Yes" : "No");
        put("b", kHeader, {named("A")});
        ASSERT_TRUE(session.openBook("b"));
        ASSERT_TRUE(session.addOrReplaceEntry(named("B")));
        // The path is the same but the header is another book's, with its own name, creator and
        // password. That sets this case apart from the tests above, where the header stays the
        // same and the entries are merged.
        put("b", kLocked, {named("Theirs One")});
        const std::string locked = store.files.at("b");
        std::vector<int> heldAtMessage;
        messages.whileShown = [&](const MessageRequest&) { heldAtMessage.push_back(store.heldNow); };
        messages.shown.clear();
        messages.answers = {answer};
        EXPECT_EQ(session.saveBook(), answer == MsgAnswer::Yes);
        // The callback refers to heldAtMessage, which ends with this pass of the loop. Left in
        // place, it would write to a dead vector at the next message.
        messages.whileShown = nullptr;
        ASSERT_EQ(messages.shown.size(), 1U);
        const MessageRequest& asked = messages.shown[0];
        EXPECT_EQ(asked.buttons, MsgButtons::YesNo);
        EXPECT_NE(asked.text.find("\"Secret Created By Bea\" (with a password)"), std::string::npos) << asked.text;
        EXPECT_NE(asked.text.find("\"Family Created By Ann\""), std::string::npos) << asked.text;
        // The question may name the other book and say that it has a password, but no entry name
        // from it may appear.
        EXPECT_EQ(asked.text.find("Theirs One"), std::string::npos);
        EXPECT_EQ(heldAtMessage, (std::vector<int>{0})) << "asked with the file free";
        EXPECT_EQ(shownNames(), (std::vector<std::string>{"A", "B"})) << "nothing of the other book is shown";
        if (answer == MsgAnswer::No) {
            EXPECT_EQ(store.files.at("b"), locked) << "kept as it is";
            // After No the typed B is still in no file, so the changes must go on counting as
            // unsaved.
            EXPECT_TRUE(session.unsaved());
        } else {
            EXPECT_EQ(savedNames("b"), (std::vector<std::string>{"A", "B"}));
            EXPECT_FALSE(session.unsaved());
        }
    }
}

// A file that is gone, or no longer a book, is written again, and said.
TEST_F(SessionMerge, AFileGoneOrDamagedIsWrittenAgainAndSaid)
{
    for (const bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "gone" : "garbage");
        put("b", kHeader, {named("A")});
        ASSERT_TRUE(session.openBook("b"));
        ASSERT_TRUE(session.addOrReplaceEntry(named("B")));
        if (gone) store.files.erase("b");
        else store.files["b"] = "{\\rtf1 not a book}";
        messages.shown.clear();
        // The message is a notice and not a failure: with no readable book to merge with, the
        // table is written whole and the save returns true.
        ASSERT_TRUE(session.saveBook());
        EXPECT_EQ(savedNames("b"), (std::vector<std::string>{"A", "B"}));
        ASSERT_EQ(messages.shown.size(), 1U);
        EXPECT_NE(messages.shown[0].text.find("written again"), std::string::npos) << messages.shown[0].text;
    }
}

// What a save wrote is no reason for the program's end to ask again; Close
// Phone Book keeps its own question.
TEST_F(SessionMerge, QuittingRightAfterASaveAsksNothing)
{
    put("b", kHeader, {named("A")});
    ASSERT_TRUE(session.openBook("b"));
    ASSERT_TRUE(session.addOrReplaceEntry(named("B")));
    ASSERT_TRUE(session.saveBook());
    messages.shown.clear();
    EXPECT_TRUE(session.mayQuit());
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_TRUE(session.addOrReplaceEntry(named("C")));
    messages.answers = {MsgAnswer::Cancel};
    EXPECT_FALSE(session.mayQuit());
    EXPECT_EQ(messages.shown.size(), 1U) << "something typed and not written is asked about";
}

// A book another program ended in an empty field opens one entry short, as
// the format's reading rule says, and says so; each save then writes a text
// that reads back to the table on show, so no save loses an entry and none
// takes its own write for another program's removal.
TEST_F(SessionMerge, ABookEndingInAnEmptyFieldLosesNoEntryToItsSaves)
{
    // Field 9 is the last of the ten, so an entry made here ends in an empty field.
    const auto emptyLast = [](const std::string& n) {
        Entry e = named(n);
        e.fields[9] = "";
        return e;
    };
    for (const BookHeader& header : {kHeader, kLocked}) {
        SCOPED_TRACE(header.BookName);
        // Each entry ends in an empty field, but only the one at the end of the text is cut short:
        // P2 is read with 9 of its 10 fields and dropped. The empty fields of P0 and P1 have more
        // text after them and survive.
        put("b", header, {emptyLast("P0"), emptyLast("P1"), emptyLast("P2")});
        messages.shown.clear();
        ASSERT_TRUE(session.openBook("b"));
        if (!header.Password.empty()) {
            EXPECT_TRUE(messages.shown.empty()) << "nothing is said of a locked book's entries before its password";
            ASSERT_EQ(session.checkPassword(header.Password), BookSession::PasswordCheck::Accepted);
        }
        EXPECT_EQ(shownNames(), (std::vector<std::string>{"P0", "P1"})) << "the last group is incomplete";
        ASSERT_EQ(messages.shown.size(), 1U) << "said once, when the book is shown";
        EXPECT_EQ(messages.shown[0].text, "The last entry of the phone book \"b\" is incomplete (9 of its 10 "
                                          "fields), so it was not read. Saving the book writes it without that entry.");
        EXPECT_EQ(messages.shown[0].icon, MsgIcon::Exclamation);
        const EntryTable opened = session.entries();
        EXPECT_EQ(opened[1].fields[9], "");
        // One save would not be enough. The second and third read a file this session wrote
        // itself, and if that text read back one entry short, P1 would look like an entry removed
        // by another program.
        for (int save = 0; save < 3; ++save) {
            SCOPED_TRACE(save);
            messages.shown.clear();
            ASSERT_TRUE(session.saveBook());
            // The streamed text is evaluated only when the check fails, so front() is not reached
            // while there is nothing to show.
            EXPECT_TRUE(messages.shown.empty()) << messages.texts().front();
            EXPECT_EQ(session.entries(), opened);
            std::string plain;
            ASSERT_EQ(decipher(store.files.at("b"), plain), CipherStatus::Ok);
            const auto saved = zarnu::test::parsed_book(plain);
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->entries, opened) << "a read of the file gives the table on show";
            EXPECT_EQ(saved->incompleteFields, 0U);
        }
        session.closeBook();
    }
}

TEST_F(Session, StartsEmpty)
{
    EXPECT_EQ(session.bookPath(), "");
    EXPECT_EQ(session.newBookPath(), "");
    EXPECT_FALSE(session.changed());
    EXPECT_EQ(session.header(), BookHeader{});
    EXPECT_FALSE(session.pending());
    const ScreenState s = session.screen();
    EXPECT_TRUE(s.mainEnabled);
    EXPECT_FALSE(s.saveEnabled || s.closeEnabled || s.editMenuVisible || s.editorVisible || s.promptVisible);
    EXPECT_EQ(s.editorCaption, "Form2");
    EXPECT_EQ(s.frameCaption, "Add New");
    EXPECT_EQ(s.addButtonCaption, "< Add");
}

TEST_F(Session, APasswordIsCheckedAgainstItsOwnBookAndAFreshBookDropsIt)
{
    put("locked", kLocked, {named("S")});
    put("new", {"New", "U", "known", "d", "t"});
    int asked = 0;
    // The connection lasts only as long as the object that holds it. If the result were not kept
    // in c, the signal would be cut off at once and asked would stay 0.
    const Connection c = session.passwordRequested.connect([&] { ++asked; });
    ASSERT_TRUE(session.openBook("locked"));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(session.entries().empty()) << "the entries wait with their book";
    EXPECT_FALSE(session.screen().mainEnabled);
    EXPECT_EQ(session.checkPassword("wrong"), BookSession::PasswordCheck::Wrong);
    EXPECT_EQ(session.pending()->wrongTries, 1);

    ASSERT_TRUE(session.newBookCreated("new"));
    EXPECT_FALSE(session.pending()) << "the waiting book went with the new one";
    // "known" is the right password of the book now on show, yet it is refused: checkPassword
    // compares only with a waiting book, and there is none.
    EXPECT_EQ(session.checkPassword("known"), BookSession::PasswordCheck::Wrong) << "nothing waits";
    EXPECT_TRUE(session.entries().empty());
    EXPECT_EQ(session.header().BookName, "New");
}

TEST_F(Session, ThreeWrongTriesEndTheWaitAndSaveNeverWritesAnEmptyTableOverABook)
{
    put("family", kHeader, {named("A")});
    put("locked", kLocked, {named("S")});
    ASSERT_TRUE(session.openBook("family"));
    session.addOrReplaceEntry(named("B"));
    // Opening another book drops the unsaved B without a question. The messages are never cleared
    // in this test, so the check for an empty list further down covers this step too.
    ASSERT_TRUE(session.openBook("locked"));
    const std::string lockedBefore = store.files["locked"];
    EXPECT_FALSE(session.saveBook()) << "the table holds no book while one waits";
    EXPECT_EQ(session.checkPassword("1"), BookSession::PasswordCheck::Wrong);
    EXPECT_EQ(session.checkPassword("2"), BookSession::PasswordCheck::Wrong);
    // The third wrong try is told apart by its result, so that the caller knows to end the wait;
    // here the test does so itself by calling cancelPassword.
    EXPECT_EQ(session.checkPassword("3"), BookSession::PasswordCheck::WrongLastTry);
    session.cancelPassword();
    EXPECT_FALSE(session.pending());
    EXPECT_TRUE(messages.shown.empty()) << "the close asked nothing";
    EXPECT_EQ(store.files["locked"], lockedBefore);
    EXPECT_FALSE(session.screen().editorVisible);
}

TEST_F(Session, SaveWritesTheEntriesAndShowsTheLast)
{
    put("family", kHeader, {named("A"), named("B")});
    ASSERT_TRUE(session.openBook("family"));
    // Neither a row nor the -1 that means no selection, so the 1 expected below can only have come
    // from the signal.
    int shown = -2;
    const Connection c = session.entryShown.connect([&](int row) { shown = row; });
    ASSERT_TRUE(session.saveBook());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(session.selectedRow(), 1);
    std::string plain;
    ASSERT_EQ(decipher(store.files["family"], plain), CipherStatus::Ok);
    // The whole plain text is compared, not just the names: saving an unchanged book gives back
    // the same header and fields.
    EXPECT_EQ(plain, book_text(kHeader, {named("A"), named("B")}));
}

TEST_F(Session, AConnectionEndsWithItsOwner)
{
    int calls = 0;
    {
        const Connection c = session.stateChanged.connect([&] { ++calls; });
        // editEntry tells of a state change even with no book open, which makes it a handy
        // trigger. The second call comes after c has ended, so the count stays at 1.
        session.editEntry();
    }
    session.editEntry();
    EXPECT_EQ(calls, 1);
}

} // namespace

namespace {

// The new book was written but cannot be read back: the book on show stays
// the book at its own path, so that Save writes it there and nowhere else.
TEST_F(Session, ANewBookThatCannotBeReadBackLeavesTheBookOnShowWhereItIs)
{
    put("family", kHeader, {named("A")});
    ASSERT_TRUE(session.beginNewBook());
    // The Open dialog can be used while New Phone Book is up, so a book can come on show between
    // beginNewBook and newBookCreated.
    ASSERT_TRUE(session.openBook("family"));
    store.files["new"] = "garbage that is no book";
    EXPECT_FALSE(session.newBookCreated("new"));
    EXPECT_EQ(session.bookPath(), "family");
    // The two paths part here: newBookPath remembers the file that failed, while bookPath, where
    // Save writes, stays with the family book.
    EXPECT_EQ(session.newBookPath(), "new");
    session.addOrReplaceEntry(named("B"));
    ASSERT_TRUE(session.saveBook());
    EXPECT_EQ(store.files["new"], "garbage that is no book") << "nothing of the family book went into it";
    std::string plain;
    ASSERT_EQ(decipher(store.files["family"], plain), CipherStatus::Ok);
    EXPECT_EQ(plain, book_text(kHeader, {named("A"), named("B")}));
}

// New Phone Book cancelled after a book was opened from the Open dialog:
// that book is on show and keeps Save, Close and the Edit menu.
TEST_F(Session, CancellingNewPhoneBookKeepsTheMenusOfABookOpenedMeanwhile)
{
    put("family", kHeader, {named("A")});
    ASSERT_TRUE(session.beginNewBook());
    EXPECT_FALSE(session.screen().saveEnabled);
    ASSERT_TRUE(session.openBook("family"));
    session.newBookCancelled();
    const ScreenState s = session.screen();
    EXPECT_TRUE(s.saveEnabled && s.closeEnabled && s.editMenuVisible);
    // This time New Phone Book begins with the family book on show and puts it away first.
    // Cancelling then leaves no book, so Save must stay off, unlike in the first round where a
    // book was opened after the beginning.
    ASSERT_TRUE(session.beginNewBook());
    session.newBookCancelled();
    EXPECT_FALSE(session.screen().saveEnabled);
}

} // namespace
