// The session on its own, with texts kept in memory: what it starts with,
// and how a book and a book waiting for its password move through it.
#include <gtest/gtest.h>

#include <map>

#include "core/book_session.hpp"
#include "core/cipher.hpp"
#include "../support/memory_store.hpp"
#include "../support/recording_messages.hpp"

using namespace zarnu;

namespace {

class Session : public ::testing::Test {
protected:
    test::MemoryStore store;
    test::RecordingMessages messages;
    FieldSplitter splitter{messages};
    BookSession session{store, messages, splitter};

    void put(const std::string& path, const BookHeader& h, const EntryTable& e = {})
    {
        std::string text;
        ASSERT_EQ(encipher(book_text(h, e), text), CipherStatus::Ok);
        store.files[path] = text;
    }
    static Entry named(const std::string& n)
    {
        Entry e;
        e.fields.fill(kNoneEntered);
        e.fields[0] = n;
        return e;
    }
};

const BookHeader kHeader{"Family", "Ann", "", "22/12/2026", "10:00:00"};
const BookHeader kLocked{"Secret", "Bea", "pw", "d", "t"};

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
    const Connection c = session.passwordRequested.connect([&] { ++asked; });
    ASSERT_TRUE(session.openBook("locked"));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(session.entries().empty()) << "the entries wait with their book";
    EXPECT_FALSE(session.screen().mainEnabled);
    EXPECT_EQ(session.checkPassword("wrong"), BookSession::PasswordCheck::Wrong);
    EXPECT_EQ(session.pending()->wrongTries, 1);

    ASSERT_TRUE(session.newBookCreated("new"));
    EXPECT_FALSE(session.pending()) << "the waiting book went with the new one";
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
    ASSERT_TRUE(session.openBook("locked"));
    const std::string lockedBefore = store.files["locked"];
    EXPECT_FALSE(session.saveBook()) << "the table holds no book while one waits";
    EXPECT_EQ(session.checkPassword("1"), BookSession::PasswordCheck::Wrong);
    EXPECT_EQ(session.checkPassword("2"), BookSession::PasswordCheck::Wrong);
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
    int shown = -2;
    const Connection c = session.entryShown.connect([&](int row) { shown = row; });
    ASSERT_TRUE(session.saveBook());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(session.selectedRow(), 1);
    std::string plain;
    ASSERT_EQ(decipher(store.files["family"], plain), CipherStatus::Ok);
    EXPECT_EQ(plain, book_text(kHeader, {named("A"), named("B")}));
}

TEST_F(Session, AConnectionEndsWithItsOwner)
{
    int calls = 0;
    {
        const Connection c = session.stateChanged.connect([&] { ++calls; });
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
    ASSERT_TRUE(session.openBook("family"));
    store.files["new"] = "garbage that is no book";
    EXPECT_FALSE(session.newBookCreated("new"));
    EXPECT_EQ(session.bookPath(), "family");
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
    ASSERT_TRUE(session.beginNewBook());
    session.newBookCancelled();
    EXPECT_FALSE(session.screen().saveEnabled);
}

} // namespace
