#pragma once
// An address book larger than one phone book, kept in a set of books:
// BOOK.qdl, BOOK-2.qdl, ..., each with the same header. This plans where
// each entry goes, for every writer of a set (a sync, an import, the window
// program's save): nothing here reads or writes a file, and nothing stops a
// run; what cannot be placed is returned for the caller to word.
//
// The rules:
// - an entry stays in the book that holds it;
// - a book its own changes overfill gives up only what grew (the fewest
//   entries, the largest first), and only when that is not enough its
//   other changed entries, and only then unchanged ones;
// - a new or a moved entry goes to the first book with room, leaving each
//   book a margin free for the window's own edits; with no room left, a new
//   book at the end, where the writer may add one;
// - books that take entries in are written before the books that give them
//   up, so that a write that fails between them leaves an entry in two
//   books, never in none (and the sync's status, written first, says which
//   is the one to keep).
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "contacts/import.hpp"
#include "core/book.hpp"
#include "core/merge.hpp"
#include "core/split.hpp"

namespace zarnu::contacts {

// A book's text, closed by its separator, stays under this; a few
// characters are kept spare for the separators between the parts.
inline constexpr std::size_t kSetBookLimit = kMaxTextChars - 8;
// What the entries a sync or a split import places leave free in each book
// of a set: a tenth of a book (some 3,300 characters, ten new contacts or a
// great many edits), so that the window program can add to and edit any
// book of the set. Entries already in a book are never moved to make it.
inline constexpr std::size_t kSetMargin = kMaxTextChars / 10;

// The books of a set, as every writer names them: `first` for k 0, then
// BOOK-2.qdl, BOOK-3.qdl, ...
std::string set_book_name(const std::string& first, std::size_t k);
// The first book and the place of a book named as one of a set
// ("b-3.qdl": "b.qdl", 2); nothing when the name is no later book's.
struct SetPlace {
    std::string first;
    std::size_t k = 0;
};
std::optional<SetPlace> set_place(const std::string& path);

// What one entry adds to a book's text, and what a header takes.
std::size_t entry_chars(const Entry& e);
std::size_t header_chars(const BookHeader& h);

struct SetRoom {
    std::size_t limit = kSetBookLimit; // the characters a book's text may take
    std::size_t header = 0;            // of them, the header's
    std::size_t margin = 0;            // left free by the entries placed
    bool addBooks = true;              // a new book at the end when none has room
    // New entries only into the last book, or a new one: a set written book
    // by book as it fills, each closed for good.
    bool inOrder = false;
};

// Where entries go, one at a time, for a writer that takes them so (an
// import): the room of each book as the entries placed leave it.
class SetPlanner {
public:
    // `used`: the characters the entries of each book take now.
    explicit SetPlanner(SetRoom room, std::vector<std::size_t> used = {});

    enum class Refusal { None, LargerThanABook, NoRoom };
    struct Placed {
        std::optional<std::size_t> book;
        Refusal refusal = Refusal::None;
    };
    // A new entry of `chars`: the first book with room (trying `first`
    // before the others), never `away` (a book it leaves).
    Placed place(std::size_t chars, std::optional<std::size_t> first = std::nullopt,
                 std::optional<std::size_t> away = std::nullopt);
    // An entry kept in book `k`, or one taken out of it.
    void add(std::size_t k, std::size_t chars);
    void remove(std::size_t k, std::size_t chars);
    // Whether book `k`'s text passes the limit.
    bool over(std::size_t k) const;
    // Whether an entry of `chars` fits in book `k` (its margin aside).
    bool fits(std::size_t k, std::size_t chars) const;
    std::size_t books() const { return used_.size(); }
    std::size_t used(std::size_t k) const { return room_.header + used_.at(k); }

private:
    SetRoom room_;
    std::vector<std::size_t> used_;
};

// Every entry of a set at once (a sync, the window's save).
struct SetEntry {
    std::size_t chars = 0;
    std::optional<std::size_t> home; // the book that holds it now; none: new
    std::size_t was = 0;             // what it took there
    bool changed = false;            // its book holds it otherwise
};
struct SetPlan {
    // By entry: its book; none for one that is in no book (the lists below).
    std::vector<std::optional<std::size_t>> book;
    std::size_t books = 0;
    std::vector<std::size_t> largerThanABook; // entries no book could hold, however empty
    std::vector<std::size_t> noRoom;          // entries no book had room for (kept at home when they had one)
    std::vector<std::size_t> moved;           // entries placed in another book than their home
    // Every book in the order to write it: those that take entries in (moved
    // or new) first, then the others, each group in the set's order.
    std::vector<std::size_t> order;
};
SetPlan plan_set(const std::vector<SetEntry>& entries, std::size_t books, const SetRoom& room);

// An entry moving from one book of a set to another, as a writer that dies
// between the two books would leave it: in both, `before` in `from`,
// `after` in `to` (a sync's status writes these down first).
struct SetMove {
    std::size_t from = 0, to = 0;
    Entry before;
    Entry after;
    std::string uid = {}; // its card's, where a sync knows it
    bool operator==(const SetMove&) const = default;
};

// Contacts into a set of books one at a time, as `import --into` takes
// them: each person is found in any book of the set (the one matcher, many
// to one) and merged there; a new one goes to a book with room, the book
// named first; an entry a merge grows past its book's room moves to another.
class IntoSet {
public:
    // `given`: the book named, which new contacts try first.
    IntoSet(std::vector<EntryTable> books, std::size_t given, const SetRoom& room, MergeRules rules);
    IntoSet(const IntoSet&) = delete;
    IntoSet& operator=(const IntoSet&) = delete;

    void add(const Entry& e);

    const MergeReport& report() const { return report_; }
    // Contacts no book had room for, and the names of those larger than a
    // whole book: nothing is to be written while there are any.
    std::size_t noRoom() const { return noRoom_; }
    const std::vector<std::string>& largerThanABook() const { return larger_; }
    // How many of the contacts so far were placed before the first that
    // found no room.
    std::size_t placedBeforeNoRoom() const { return placedBeforeNoRoom_; }

    // The set after: every book, the books to write in their order (those
    // that take a moved entry in first), and the moves.
    std::vector<EntryTable> books() const;
    // The same, the entries moved out: nothing else is to be asked after.
    std::vector<EntryTable> takeBooks();
    // `before`: the books as they are on disk; those the same after are
    // not to be written.
    std::vector<std::size_t> order(const std::vector<EntryTable>& before) const;
    std::vector<SetMove> moves() const;

private:
    EntryTable rows_;
    std::vector<std::optional<std::size_t>> bookOf_; // by row; none: placed nowhere
    std::vector<std::optional<std::size_t>> homeOf_; // by row: the book that held it; none: new
    std::vector<std::size_t> chars_;                 // by row, as the planner counts it
    // By row: as its book held it, for the rows a merge changed alone.
    std::unordered_map<std::size_t, Entry> was_;
    std::set<std::size_t> touched_; // books a row went to, or whose row changed
    std::size_t given_;
    MergeRules rules_;
    SetPlanner planner_;
    PeopleMatcher people_;
    MergeReport report_;
    std::size_t noRoom_ = 0, placed_ = 0, placedBeforeNoRoom_ = 0;
    std::vector<std::string> larger_;
};

} // namespace zarnu::contacts
