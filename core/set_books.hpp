#pragma once
// The other books of a set (BOOK.qdl, BOOK-2.qdl, ..., one address book too
// large for one phone book, as zarnu-book's --split keeps it), for the
// session's save of one of them: a save whose own change overfills its book
// moves what does not fit to a book of the set with room, and an edit of an
// entry that another program (a sync) moved to another book meanwhile is
// made there. Where entries go is the set's planner's to say, which core
// cannot see: the program passes the one of contacts/ and its store; a
// session without one saves every book alone, as it always has.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/book.hpp"
#include "core/field_file.hpp"

namespace zarnu {

// The set's books, held against other programs for one save.
class HeldSet {
public:
    virtual ~HeldSet() = default;

    struct Book {
        std::string path;
        EntryTable entries;
    };
    // The set's other books as they are now, in the set's order.
    virtual std::vector<Book>& others() = 0;

    // The rows of `entries` (this book's, after the save's merge) that its
    // text cannot hold, each with the other book that takes it: the fewest
    // of the rows `changed` marks (the save's own), into books with room.
    // Nothing when no book of the set has room for them.
    struct Placement {
        std::size_t row;
        std::size_t other;
    };
    virtual std::optional<std::vector<Placement>> place(const EntryTable& entries, const std::vector<bool>& changed) = 0;

    // An entry moving from one book to another is written down first where
    // a sync keeps the set, so that a save stopped between the books leaves
    // the sync one of the two; done() once every book is written.
    struct Move {
        std::string from, to;
        Entry before, after;
    };
    virtual void moving(const std::vector<Move>& moves) = 0;
    virtual void done() = 0;

    // Writes another book of the set (its header the set's).
    virtual WrittenFile write(std::size_t other) = 0;
};

class SetBooks {
public:
    virtual ~SetBooks() = default;
    // Every book of the set that the book at `path` (with `header`) is one
    // of, this one included, held in the set's order; the others read.
    // Null when it is no book of a set of several. Throws TextStoreError
    // when a book cannot be held.
    virtual std::unique_ptr<HeldSet> hold(const std::string& path, const BookHeader& header) = 0;
};

} // namespace zarnu
