// Seeded random walks over everything a user can do to the session, in any
// order the windows allow, each checked after every step against a small
// model of what is on disk and what the user has been shown. A failure
// prints its seed and the steps that led to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "core/book_session.hpp"
#include "core/cipher.hpp"
#include "../support/memory_store.hpp"
#include "../support/recording_messages.hpp"
#include "../support/parsed_book.hpp"

using namespace zarnu;

namespace {

// Each entry's name says where it came from: "<book>:<n>" for an entry of
// a book file, "typed:<n>" for one the walk typed.
std::string origin(const std::string& name)
{
    return name.substr(0, name.find(':'));
}

Entry entryNamed(const std::string& name)
{
    Entry e;
    e.fields.fill(kNoneEntered);
    e.fields[0] = name;
    e.fields[1] = "01632 " + std::to_string(name.size());
    return e;
}

struct BookFile {
    std::string path;
    std::string password;
    int entries;
    bool emptyLast = false; // each entry ends in an empty field, as another program may write it
};

const std::vector<BookFile> kBooks = {
    {"plainA", "", 2},       {"plainB", "", 3},          {"emptyC", "", 0}, {"lockedD", "pw", 2},
    {"lockedE", "other", 1}, {"endsEmptyF", "", 3, true}, {"endsEmptyG", "pw", 2, true},
};

class Walk {
public:
    explicit Walk(unsigned seed) : rng_(seed)
    {
        for (const BookFile& b : kBooks) {
            EntryTable entries;
            for (int i = 0; i < b.entries; ++i) {
                entries.push_back(entryNamed(b.path + ":" + std::to_string(i)));
                if (b.emptyLast) entries.back().fields[kEntryFields - 1].clear();
            }
            put(b.path, {b.path, "user", b.password, "d", "t"}, entries);
        }
        store_.files["broken"] = "not a book at all";
        store_.onSave = [this](const std::string& path, const std::string& text) { checkSave(path, text); };
        connections_.push_back(session_.entryShown.connect([this](int row) { checkShown(row); }));
        connections_.push_back(session_.passwordRequested.connect([this] { promptUp_ = true; }));
        connections_.push_back(session_.tableChanged.connect([this](TableChange c) { followTable(c); }));
    }

    // One step a user could take in the state the windows show now.
    void step()
    {
        const ScreenState s = session_.screen();
        std::vector<std::function<void()>> can;
        // The Open dialog is its own window: usable whatever else is up; so
        // is the main window's close box.
        can.push_back([this] { openBook(); });
        can.push_back([this] { quit(); });
        if (session_.pending()) {
            can.push_back([this] { password(true); });
            can.push_back([this] { password(false); });
            can.push_back([this] { cancelPassword(); });
        }
        if (dialogUp_) {
            can.push_back([this] { newBookCreated(true); });
            can.push_back([this] { newBookCreated(false); });
            can.push_back([this] { note("newBookCancelled"); session_.newBookCancelled(); dialogUp_ = false; });
        }
        if (s.mainEnabled) {
            can.push_back([this] { beginNewBook(); });
            if (s.saveEnabled) can.push_back([this] { save(); });
            if (s.closeEnabled) can.push_back([this] { close("menu"); });
            if (s.editorVisible) {
                can.push_back([this] { close("button"); });
                can.push_back([this] { discardEditor(); });
                can.push_back([this] { select(); });
                can.push_back([this] { note("addNewMode"); session_.addNewMode(); });
                if (s.fieldsEnabled) can.push_back([this] { add(); });
                if (s.editMenuVisible) {
                    can.push_back([this] { note("editEntry"); session_.editEntry(); });
                    can.push_back([this] { remove(); });
                }
            }
        }
        // The disk may fill or empty between any two steps.
        store_.full = std::uniform_int_distribution<int>(0, 5)(rng_) == 0;
        can[std::uniform_int_distribution<std::size_t>(0, can.size() - 1)(rng_)]();
        checkState();
    }

    std::string steps() const { return log_.str(); }

private:
    void note(const std::string& what) { log_ << "  " << what << (store_.full ? " (saves fail)" : "") << "\n"; }

    void put(const std::string& path, const BookHeader& h, const EntryTable& entries)
    {
        std::string text;
        ASSERT_EQ(encipher(book_text(h, entries), text), CipherStatus::Ok);
        store_.files[path] = text;
        original_[path].clear();
        for (const Entry& e : entries) original_[path].insert(e.fields[0]);
    }

    template <typename T>
    const T& pick(const std::vector<T>& from)
    {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng_)];
    }

    // Answers the save question, when there is one.
    void answer() { messages_.answers = {std::bernoulli_distribution(0.5)(rng_) ? MsgAnswer::Yes : MsgAnswer::No}; }

    void openBook()
    {
        std::vector<std::string> paths{"broken", "missing"};
        for (const auto& [path, text] : store_.files) paths.push_back(path);
        const std::string path = pick(paths);
        note("openBook " + path);
        promptUp_ = false;
        const bool locked = !passwordOf(path).empty();
        if (!session_.openBook(path)) return;
        if (locked) {
            unlocked_.erase(path); // asked again at every open
            waiting_ = path;
            shown_.reset(); // the table is emptied for it
            EXPECT_TRUE(promptUp_) << "a locked book asks for its password";
        } else {
            shown_ = path;
            waiting_.reset();
            addedTo_[path].clear();
        }
    }

    std::string passwordOf(const std::string& path)
    {
        for (const BookFile& b : kBooks)
            if (b.path == path) return b.password;
        const auto it = created_.find(path);
        return it == created_.end() ? "" : it->second;
    }

    void password(bool right)
    {
        const std::string typed = right ? passwordOf(*waiting_) : "wrong";
        note(std::string("checkPassword ") + (right ? "right" : "wrong"));
        const auto result = session_.checkPassword(typed);
        if (result == BookSession::PasswordCheck::Accepted) {
            EXPECT_TRUE(right);
            unlocked_.insert(*waiting_);
            shown_ = *waiting_;
            addedTo_[*shown_].clear();
            waiting_.reset();
        } else if (result == BookSession::PasswordCheck::WrongLastTry) {
            cancelPassword();
        }
    }

    void cancelPassword()
    {
        note("cancelPassword");
        session_.cancelPassword();
        waiting_.reset();
        shown_.reset();
    }

    void beginNewBook()
    {
        note("beginNewBook");
        answer();
        if (!session_.beginNewBook()) return;
        dialogUp_ = true;
        shown_.reset();
    }

    void newBookCreated(bool readable)
    {
        const std::string path = "new" + std::to_string(++created_count_);
        const std::string password = std::bernoulli_distribution(0.5)(rng_) ? "" : "np";
        note("newBookCreated " + path + (readable ? "" : " (cannot be read back)"));
        if (readable) {
            put(path, {path, "user", password, "d", "t"}, {});
            created_[path] = password;
        }
        dialogUp_ = false;
        if (!session_.newBookCreated(path)) {
            EXPECT_FALSE(readable);
            return;
        }
        EXPECT_TRUE(readable);
        shown_ = path;
        waiting_.reset();
        addedTo_[path].clear();
    }

    void save()
    {
        note("saveBook");
        const std::size_t told = messages_.shown.size();
        const bool wrote = session_.saveBook();
        // What a save wrote is no reason to ask again when the program ends.
        if (wrote && shown_) {
            EXPECT_FALSE(session_.unsaved());
        }
        // Nothing but the session writes these books: a save that tells
        // anything but a full disk took its own loss for another program's
        // change.
        if (!store_.full) {
            EXPECT_EQ(messages_.shown.size(), told) << messages_.shown.back().text;
        }
    }

    // The main window's close: a question at most, and no entry changes,
    // whether the program may end or not.
    void quit()
    {
        const MsgAnswer a = pick(std::vector{MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::Cancel});
        note(std::string("mayQuit, answering ") + (a == MsgAnswer::Yes ? "Yes" : a == MsgAnswer::No ? "No" : "Cancel"));
        messages_.answers = {a};
        const ScreenState before = session_.screen();
        const EntryTable entries = session_.entries();
        // Only a book on show has changes to lose: a table emptied for a
        // book waiting for its password holds none.
        // The question comes only for what is typed and not yet written.
        const bool asks = session_.unsaved() && shown_.has_value();
        const std::size_t shown = messages_.shown.size();
        const bool full = store_.full;
        const bool may = session_.mayQuit();
        ASSERT_EQ(messages_.shown.size() > shown, asks);
        if (!asks) {
            EXPECT_TRUE(may);
        } else {
            EXPECT_EQ(messages_.shown[shown].buttons, MsgButtons::YesNoCancel);
            EXPECT_EQ(may, a == MsgAnswer::No || (a == MsgAnswer::Yes && !full));
        }
        // A save shows the last entry, as Save Phone Book does.
        if (!(asks && a == MsgAnswer::Yes)) {
            EXPECT_EQ(session_.screen(), before);
        }
        EXPECT_EQ(session_.entries(), entries);
    }

    void close(const char* how)
    {
        note(std::string("closeBook (") + how + ")");
        answer();
        if (session_.closeBook()) shown_.reset();
    }

    void discardEditor()
    {
        note("editor closed by its close box");
        answer();
        if (!session_.closeBook()) return;
        shown_.reset();
        session_.editorDiscarded();
    }

    void select()
    {
        const int rows = static_cast<int>(session_.entries().size());
        const int row = std::uniform_int_distribution<int>(-2, rows)(rng_);
        note("selectEntry " + std::to_string(row));
        session_.selectEntry(row);
    }

    void add()
    {
        const std::string name = "typed:" + std::to_string(++typed_);
        note("addOrReplaceEntry " + name);
        if (shown_) addedTo_[*shown_].insert(name);
        session_.addOrReplaceEntry(entryNamed(name));
    }

    void remove()
    {
        note("removeEntry");
        session_.removeEntry();
    }

    // Only the book the user has on show is written, to its own path, and it
    // holds nothing but its own entries and what was typed into it.
    void checkSave(const std::string& path, const std::string& ciphered)
    {
        EXPECT_TRUE(shown_ && *shown_ == path) << "saved " << path << " while the book on show is "
                                               << (shown_ ? *shown_ : std::string("none"));
        std::string plain;
        ASSERT_EQ(decipher(ciphered, plain), CipherStatus::Ok);
        const auto book = zarnu::test::parsed_book(plain);
        ASSERT_TRUE(book);
        EXPECT_EQ(book->header.BookName, path) << "the header of another book";
        // A read of what a save writes gives the table on show, every entry
        // and field of it.
        EXPECT_EQ(book->entries, session_.entries()) << "saved " << path << " reads back otherwise";
        EXPECT_EQ(book->incompleteFields, 0U);
        for (const Entry& e : book->entries) {
            const std::string& name = e.fields[0];
            const bool own = original_[path].count(name) > 0;
            const bool typedHere = addedTo_[path].count(name) > 0;
            EXPECT_TRUE(own || typedHere) << "saved " << name << " into " << path;
        }
        // The file holds these from now on.
        original_[path].clear();
        for (const Entry& e : book->entries) original_[path].insert(e.fields[0]);
        ++saves_;
    }

    // No entry of a book that waits for its password reaches the fields.
    void checkShown(int row)
    {
        if (row < 0) return;
        const auto& entries = session_.entries();
        ASSERT_LT(row, static_cast<int>(entries.size()));
        checkVisible(entries[static_cast<std::size_t>(row)].fields[0]);
    }

    void checkVisible(const std::string& name)
    {
        const std::string from = origin(name);
        if (from == "typed") return;
        const bool locked = !passwordOf(from).empty();
        EXPECT_TRUE(!locked || unlocked_.count(from)) << name << " is shown before its book's password";
    }

    // A name list kept only from the row signals, as the editor keeps its.
    void followTable(TableChange c)
    {
        const auto& entries = session_.entries();
        const auto at = [&](int row) { return entries[static_cast<std::size_t>(row)].fields[0]; };
        switch (c.kind) {
        case TableChange::Kind::Reset:
            rows_.clear();
            for (const Entry& e : entries) rows_.push_back(e.fields[0]);
            return;
        case TableChange::Kind::Inserted:
            ASSERT_TRUE(c.row >= 0 && c.row <= static_cast<int>(rows_.size()));
            rows_.insert(rows_.begin() + c.row, at(c.row));
            return;
        case TableChange::Kind::Removed:
            ASSERT_TRUE(c.row >= 0 && c.row < static_cast<int>(rows_.size()));
            rows_.erase(rows_.begin() + c.row);
            return;
        case TableChange::Kind::Changed:
            ASSERT_TRUE(c.row >= 0 && c.row < static_cast<int>(rows_.size()));
            rows_[static_cast<std::size_t>(c.row)] = at(c.row);
            return;
        }
    }

    void checkState()
    {
        std::vector<std::string> names;
        for (const Entry& e : session_.entries()) names.push_back(e.fields[0]);
        EXPECT_EQ(rows_, names) << "the row signals lost track of the table";
        const ScreenState s = session_.screen();
        const auto& entries = session_.entries();
        for (const Entry& e : entries) checkVisible(e.fields[0]);
        const int row = session_.selectedRow();
        EXPECT_TRUE(row >= -1 && row < static_cast<int>(entries.size())) << "selection " << row;

        // The state table of the architecture map.
        EXPECT_EQ(s.promptVisible, waiting_.has_value());
        EXPECT_EQ(s.mainEnabled, !waiting_ && !dialogUp_);
        EXPECT_EQ(s.saveEnabled, s.closeEnabled);
        if (s.editMenuVisible) {
            EXPECT_TRUE(s.saveEnabled);
        }
        if (s.saveEnabled) {
            EXPECT_TRUE(s.editorVisible) << "menus for a book that is not on show";
        }
        if (shown_ && !waiting_) {
            EXPECT_TRUE(s.editorVisible && s.saveEnabled) << "a book on show has its editor and menus";
        }
        if (!shown_ && !waiting_) {
            EXPECT_FALSE(s.saveEnabled) << "Save with no book on show";
            EXPECT_TRUE(entries.empty());
        }
        if (waiting_) {
            EXPECT_TRUE(entries.empty()) << "the table waits with its book";
        }

        // The editor's controls: Add New takes input; Display Entry takes it
        // only while editing, with "OK"; Open Entry only in Add New.
        EXPECT_EQ(s.openEntryEnabled, s.frameCaption == "Add New");
        if (s.frameCaption == "Add New") {
            EXPECT_TRUE(s.fieldsEnabled);
        }
        if (s.frameCaption == "Display Entry" && s.fieldsEnabled) {
            EXPECT_EQ(s.addButtonCaption, "OK");
        }
        EXPECT_TRUE(s.frameCaption == "Add New" || s.frameCaption == "Display Entry");
        EXPECT_TRUE(s.addButtonCaption == "< Add" || s.addButtonCaption == "OK");
    }

    std::mt19937 rng_;
    test::MemoryStore store_;
    test::RecordingMessages messages_;
    FieldSplitter splitter_{messages_};
    BookSession session_{store_, messages_, splitter_};
    std::vector<Connection> connections_;
    std::ostringstream log_;
    std::vector<std::string> rows_;

    // The model: what the user has on show, what waits, what is on disk.
    std::optional<std::string> shown_;
    std::optional<std::string> waiting_;
    bool dialogUp_ = false;
    bool promptUp_ = false;
    std::set<std::string> unlocked_;
    std::map<std::string, std::set<std::string>> original_;
    std::map<std::string, std::set<std::string>> addedTo_;
    std::map<std::string, std::string> created_;
    int created_count_ = 0;
    int typed_ = 0;
    int saves_ = 0;
};

TEST(SessionWalk, EveryOrderOfOperationsKeepsTheInvariants)
{
    // ZARNU_WALK_SEED replays one walk; ZARNU_WALKS sets how many.
    const char* one = std::getenv("ZARNU_WALK_SEED");
    const char* count = std::getenv("ZARNU_WALKS");
    const unsigned first = one ? static_cast<unsigned>(std::strtoul(one, nullptr, 10)) : 1;
    const unsigned walks = one ? 1 : (count ? static_cast<unsigned>(std::strtoul(count, nullptr, 10)) : 20000);
    for (unsigned seed = first; seed < first + walks; ++seed) {
        Walk walk(seed);
        for (int i = 0; i < 25 && !::testing::Test::HasFailure(); ++i) walk.step();
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "seed " << seed << " (ZARNU_WALK_SEED=" << seed << "), steps:\n" << walk.steps();
            return;
        }
    }
}

} // namespace
