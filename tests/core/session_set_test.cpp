// The session's save of a book of a set (BOOK.qdl, BOOK-2.qdl, ...),
// through the set's own planner and store, in memory: what its change
// overfills goes to a book with room, an edit of an entry a sync moved is
// made where the entry is, and nothing typed and saved is in no book (nor
// in two) afterwards.
#include <gtest/gtest.h>

#include <map>

#include "contacts/set_books_store.hpp"
#include "contacts/sync.hpp"
#include "core/book_session.hpp"
#include "core/cipher.hpp"
#include "../support/memory_store.hpp"
#include "../support/parsed_book.hpp"
#include "../support/recording_messages.hpp"

using namespace zarnu;

namespace {

const BookHeader kHeader{"Phone", "ann", "", "22/12/2026", "10:00:00"};

Entry person(const std::string& name, std::size_t notes = 0)
{
    Entry e;
    e.fields.fill(kNoneEntered);
    e.fields[0] = name;
    e.fields[2] = "07700 900" + std::to_string(name.size());
    if (notes) e.fields[9] = std::string(notes, 'n');
    return e;
}

class SessionSet : public ::testing::Test {
protected:
    test::MemoryStore store;
    test::RecordingMessages messages;
    FieldSplitter splitter{messages};
    std::map<std::string, std::string> plain; // the sync status, when a sync keeps the set
    std::vector<std::string> writes;          // books and status, in the order written
    contacts::StoredSetBooks set{store,
                                 {[this](const std::string& p) -> std::optional<std::string> {
                                      const auto it = plain.find(p);
                                      return it == plain.end() ? std::nullopt : std::optional<std::string>(it->second);
                                  },
                                  [this](const std::string& p, const std::string& text) {
                                      writes.push_back(p);
                                      plain[p] = text;
                                  }}};
    BookSession session{store, messages, splitter, &set};

    void SetUp() override
    {
        store.onSave = [this](const std::string& path, const std::string&) { writes.push_back(path); };
    }
    void put(const std::string& path, const EntryTable& e, const BookHeader& h = kHeader)
    {
        std::string text;
        ASSERT_EQ(encipher(book_text(h, e), text), CipherStatus::Ok);
        store.files[path] = text;
    }
    EntryTable book(const std::string& path)
    {
        std::string plainText;
        EXPECT_EQ(decipher(store.files.at(path), plainText), CipherStatus::Ok);
        const auto b = test::parsed_book(plainText);
        return b ? b->entries : EntryTable{};
    }
    std::vector<std::string> names(const EntryTable& t)
    {
        std::vector<std::string> out;
        for (const Entry& e : t) out.push_back(e.fields[0]);
        return out;
    }
    // Ten entries of 3,000 characters: a book of the set past nine tenths.
    static EntryTable full(const std::string& prefix)
    {
        EntryTable t;
        for (int i = 0; i < 10; ++i) t.push_back(person(prefix + std::to_string(i), 3000));
        return t;
    }
    // The fifth entry of a full second book, grown by 3,000 characters in
    // the window and not yet saved; the first book has room.
    Entry growFifth()
    {
        put("b.qdl", {person("B0")});
        put("b-2.qdl", full("A"));
        EXPECT_TRUE(session.openBook("b-2.qdl"));
        session.selectEntry(4);
        session.editEntry();
        Entry grown = session.entries()[4];
        grown.fields[9] += std::string(3000, 'g');
        session.addOrReplaceEntry(grown);
        return grown;
    }
    bool said(const std::string& text)
    {
        for (const std::string& t : messages.texts())
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
};

// Its own change overfills the book: what does not fit (the new entry, not
// the others) goes to a book of the set with room, which is written first.
TEST_F(SessionSet, AnOverfillingSaveMovesItsOwnEntryToABookWithRoom)
{
    put("b.qdl", full("A"));
    put("b-2.qdl", {person("B0")});
    ASSERT_TRUE(session.openBook("b.qdl"));
    ASSERT_TRUE(session.addOrReplaceEntry(person("New", 3000)));
    store.holdsTaken.clear();
    ASSERT_TRUE(session.saveBook());
    EXPECT_EQ(book("b.qdl"), full("A")) << "the others stay";
    EXPECT_EQ(names(book("b-2.qdl")), (std::vector<std::string>{"B0", "New"}));
    EXPECT_EQ(book("b-2.qdl")[1], person("New", 3000));
    EXPECT_EQ(writes, (std::vector<std::string>{"b-2.qdl", "b.qdl"})) << "the book taking it in first";
    EXPECT_EQ(names(session.entries()).size(), 10U) << "this book shows what it holds";
    EXPECT_FALSE(session.unsaved());
    EXPECT_TRUE(said("New did not fit in this book, so it was saved in b-2.qdl, another book of its set.")) << messages.texts().back();
    EXPECT_EQ(store.heldNow, 0);
    EXPECT_EQ(store.holdsTaken, (std::vector<std::string>{"b.qdl", "b-2.qdl"})) << "the set's books, in its order";
}

// An edit that grows an entry past the book's room moves that entry alone.
TEST_F(SessionSet, AGrownEntryMovesAloneToAnotherBookOfTheSet)
{
    const Entry grown = growFifth();
    ASSERT_TRUE(session.saveBook());
    EntryTable expected = full("A");
    expected.erase(expected.begin() + 4);
    EXPECT_EQ(book("b-2.qdl"), expected);
    EXPECT_EQ(names(book("b.qdl")), (std::vector<std::string>{"B0", "A4"}));
    EXPECT_EQ(book("b.qdl")[1], grown);
}

// No book of the set has room: nothing is written, the user is told what
// to do, and the edit stays in the window to be saved later.
TEST_F(SessionSet, NoRoomInTheSetKeepsTheEditAndSaysWhatToDo)
{
    put("b.qdl", full("A"));
    put("b-2.qdl", full("B"));
    const auto files = store.files;
    ASSERT_TRUE(session.openBook("b.qdl"));
    ASSERT_TRUE(session.addOrReplaceEntry(person("New", 3000)));
    EXPECT_FALSE(session.saveBook());
    EXPECT_EQ(store.files, files) << "nothing written";
    EXPECT_TRUE(session.unsaved());
    EXPECT_EQ(session.entries().size(), 11U) << "the edit is kept";
    EXPECT_TRUE(said("no other book of its set has room for what does not fit. Remove some entries"));
}

// A book alone is saved as it always was: too large is refused.
TEST_F(SessionSet, ABookAloneIsSavedAlone)
{
    put("b.qdl", full("A"));
    ASSERT_TRUE(session.openBook("b.qdl"));
    ASSERT_TRUE(session.addOrReplaceEntry(person("New", 3000)));
    EXPECT_FALSE(session.saveBook());
    EXPECT_TRUE(said("This phone book is too large to be opened again, so it was not saved."));
    EXPECT_FALSE(store.files.count("b-2.qdl")) << "no book is made";
    put("b-2.qdl", full("X"), {"Other", "bob", "", "d", "t"});
    EXPECT_FALSE(session.saveBook()) << "a file of another book is no book of the set";
    EXPECT_EQ(book("b-2.qdl"), full("X"));
    // A later book whose set lacks a book before it is saved alone too.
    put("b-3.qdl", {person("C0")});
    ASSERT_TRUE(session.openBook("b-3.qdl"));
    ASSERT_TRUE(session.addOrReplaceEntry(person("C1")));
    ASSERT_TRUE(session.saveBook());
    EXPECT_EQ(names(book("b-3.qdl")), (std::vector<std::string>{"C0", "C1"}));
}

// A sync moved an entry to another book while the window had it open: the
// window's edit is made there, merged with what the sync brought, and the
// entry is in one book afterwards; a removal of it is made there too.
TEST_F(SessionSet, AnEditOfAnEntryASyncMovedIsMadeWhereItIsNow)
{
    put("b.qdl", {person("Ann"), person("Bob"), person("Cy")});
    put("b-2.qdl", {person("Dee")});
    ASSERT_TRUE(session.openBook("b.qdl"));
    session.selectEntry(0);
    session.editEntry();
    Entry ann = person("Ann");
    ann.fields[3] = "020 7946 0001"; // the window's edit: a work phone
    session.addOrReplaceEntry(ann);
    session.selectEntry(1);
    session.removeEntry(); // and Bob removed
    // Meanwhile a sync moved Ann (with the phone's new home phone) and Bob
    // to the second book.
    Entry moved = person("Ann");
    moved.fields[1] = "01632 960001";
    put("b.qdl", {person("Cy")});
    put("b-2.qdl", {person("Dee"), moved, person("Bob")});
    messages.shown.clear();
    ASSERT_TRUE(session.saveBook());
    EXPECT_EQ(names(book("b.qdl")), (std::vector<std::string>{"Cy"})) << "not in two books";
    ASSERT_EQ(names(book("b-2.qdl")), (std::vector<std::string>{"Dee", "Ann"}));
    EXPECT_EQ(book("b-2.qdl")[1].fields[3], "020 7946 0001") << "the window's edit";
    EXPECT_EQ(book("b-2.qdl")[1].fields[1], "01632 960001") << "the sync's";
    EXPECT_EQ(names(session.entries()), (std::vector<std::string>{"Cy"}));
    EXPECT_TRUE(said("Ann was moved to b-2.qdl by another program since this book was opened; your changes to it were "
                     "saved there."));
    EXPECT_TRUE(said("Bob was moved to b-2.qdl by another program since this book was opened, and removed there"));
    EXPECT_FALSE(session.unsaved());
}

// Where a sync keeps the set, the moves are written down in its status
// before the books, and taken out once every book is written.
TEST_F(SessionSet, TheMovesAreWrittenDownBeforeTheBooks)
{
    contacts::SyncStatus status;
    status.folder = "/cards";
    status.split = true;
    plain["b.qdl.sync"] = contacts::status_text(status);
    const Entry grown = growFifth();
    std::vector<std::size_t> movesWhenBooksWritten;
    store.onSave = [&](const std::string& path, const std::string&) {
        writes.push_back(path);
        movesWhenBooksWritten.push_back(contacts::read_status(plain.at("b.qdl.sync")).moves.size());
    };
    ASSERT_TRUE(session.saveBook());
    EXPECT_EQ(writes, (std::vector<std::string>{"b.qdl.sync", "b.qdl", "b-2.qdl", "b.qdl.sync"}));
    EXPECT_EQ(movesWhenBooksWritten, (std::vector<std::size_t>{1, 1}));
    const contacts::SyncStatus after = contacts::read_status(plain.at("b.qdl.sync"));
    EXPECT_TRUE(after.moves.empty());
    EXPECT_TRUE(after.split) << "the rest of the status as it was";
    // The move as a sync would heal it, had the save stopped between.
    contacts::SyncStatus intent = status;
    std::vector<EntryTable> books{{person("B0"), grown}, full("A")};
    intent.moves.push_back({1, 0, full("A")[4], grown});
    EXPECT_EQ(contacts::finish_moves(books, intent.moves), std::vector<std::size_t>{1});
    EXPECT_EQ(books[1].size(), 9U);
}

// The question about another book in the file names what differs: the
// name and user, else the password or the lock, else when it was made.
TEST_F(SessionSet, TheReplacedBookQuestionNamesWhatDiffers)
{
    struct Case {
        const char* name;
        BookHeader there;
        const char* says;
    };
    const BookHeader locked{"Phone", "ann", "pw", "22/12/2026", "10:00:00"};
    const Case cases[] = {
        {"another password", {"Phone", "ann", "other", "22/12/2026", "10:00:00"},
         "it now holds \"Phone Created By ann\" with another password than this book's."},
        {"no password", {"Phone", "ann", "", "22/12/2026", "10:00:00"},
         "it now holds \"Phone Created By ann\" without a password, where this book has one."},
        {"another date", {"Phone", "ann", "pw", "23/12/2026", "11:00:00"},
         "it now holds another \"Phone Created By ann\", created on 23/12/2026 at 11:00:00, not on 22/12/2026 at "
         "10:00:00."},
        {"another user", {"Phone", "bob", "pw", "22/12/2026", "10:00:00"},
         "it now holds \"Phone Created By bob\" (with a password), not \"Phone Created By ann\" (with a password)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("solo.qdl", {person("Ann")}, locked);
        ASSERT_TRUE(session.openBook("solo.qdl"));
        ASSERT_EQ(session.checkPassword("pw"), BookSession::PasswordCheck::Accepted);
        ASSERT_TRUE(session.addOrReplaceEntry(person("Bob")));
        put("solo.qdl", {person("Theirs")}, c.there);
        messages.shown.clear();
        EXPECT_FALSE(session.saveBook());
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_NE(messages.shown[0].text.find(c.says), std::string::npos) << messages.shown[0].text;
    }
    // Without a password here, one there.
    put("solo.qdl", {person("Ann")});
    ASSERT_TRUE(session.openBook("solo.qdl"));
    put("solo.qdl", {}, locked);
    messages.shown.clear();
    EXPECT_FALSE(session.saveBook());
    EXPECT_NE(messages.shown[0].text.find("\"Phone Created By ann\" with a password, where this book has none"),
              std::string::npos)
        << messages.shown[0].text;
}

} // namespace
