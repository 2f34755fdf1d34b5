#pragma once
// A phone book kept in step with a folder of cards (a vdir: one vCard a
// file, as vdirsyncer and khard keep them), both ways. Entries have no
// identity of their own, so a status kept between runs gives each card's
// entry as last synced: a run matches the book's entries to it (by their
// whole content, then by their name) and the folder's files to it (by file
// name, then by UID), and each side's change since goes to the other side.
// Nothing either side did is lost:
// - added on one side: added on the other (a card and an entry added on
//   both sides that are one contact, exactly or by a name whose values fit,
//   become one);
// - changed on one side: changed on the other, the card keeping its UID,
//   its file and what the book does not hold (a photo, an address whose
//   line the notes still hold);
// - removed on one side and unchanged on the other: removed there; changed
//   on the other side: kept, and said;
// - changed on both sides: each field takes the side that changed it; a
//   field both changed keeps the book's value, and the folder's goes into
//   the notes, so both are in the book, and said.
// This plans the run; zarnu-book reads and writes the files.
#include <optional>
#include <string>
#include <vector>

#include "contacts/book_set.hpp"
#include "contacts/import.hpp"
#include "core/book.hpp"
#include "core/merge.hpp"

namespace zarnu::contacts {

struct CardFile {
    std::string file; // its name in the folder
    std::string text; // its bytes
};

// One card as the last run left it in step with its entry.
struct SyncRecord {
    std::string uid;
    std::string file;
    std::string card; // the card's bytes as last read or written
    Entry entry;      // its entry as last synced
    // Which book of a split address book holds the entry: 0 the book
    // itself, 1 BOOK-2.qdl, and so on.
    std::size_t book = 0;
    bool operator==(const SyncRecord&) const = default;
};

// A change to the folder. It is made only while the file still holds what
// the run read (`expect`, or no file at all), so that a card changed
// meanwhile is never overwritten: that change is left for the next run.
struct CardChange {
    enum class Kind { Write, Remove } kind = Kind::Write;
    std::string file;
    std::string text;                   // Write: the card's new bytes
    std::optional<std::string> expect;  // what the file holds now; nothing: it must not exist
    std::string uid;                    // the record this change belongs to
    std::optional<SyncRecord> previous; // the record to keep when the change cannot be made
};

struct SyncCounts {
    std::size_t toFolderAdded = 0, toFolderChanged = 0, toFolderRemoved = 0;
    std::size_t toBookAdded = 0, toBookChanged = 0, toBookRemoved = 0;
    std::size_t both = 0; // changed on both sides, values that clashed kept in the notes
    std::size_t kept = 0; // removed on one side, changed on the other: kept
    std::size_t apart = 0;   // new on both sides under one name, values clashing: two contacts
    std::size_t leftOut = 0; // cards the book cannot take, left as they are
    bool operator==(const SyncCounts&) const = default;
};

struct SyncPlan {
    EntryTable book;                  // the book after the run
    // By row of `book`: the row of the book given that it came from; none
    // for an entry new from the folder.
    std::vector<std::optional<std::size_t>> origin;
    // By record of `status`: its row in `book`.
    std::vector<std::size_t> statusRow;
    std::vector<CardChange> changes;  // to the folder
    std::vector<SyncRecord> status;   // after the run, in the book's order
    SyncCounts counts;
    std::vector<std::string> notices; // one line for each entry or card that needs a word
    bool bookChanged = false;
    bool statusChanged = false;
};

struct SyncOptions {
    // What to do with a card's characters the book cannot store (a card
    // refused so is left as it is, and said).
    ImportOptions import;
    // How values compare (phone numbers as numbers), and the folder's name
    // in the notes.
    MergeRules rules = folder_rules();
    // The REV of every card written (the time of the run); none when empty.
    std::string rev;
    static MergeRules folder_rules()
    {
        MergeRules r;
        r.otherSide = "the address book";
        return r;
    }
};

// `folder`: every card file; `status`: what the last run left (empty for
// the first).
SyncPlan plan_sync(const EntryTable& book, const std::vector<CardFile>& folder, const std::vector<SyncRecord>& status,
                   const SyncOptions& options);

// The status after the changes that were made: `done[i]` tells whether
// plan.changes[i] was.
std::vector<SyncRecord> status_after(const SyncPlan& plan, const std::vector<bool>& done);

// The status file: the folder it keeps in step with, the vdirsyncer pair
// that keeps that folder in step with a server, and its records, as JSON (a card whose bytes are not UTF-8 is kept as hex). read_status
// throws ImportError on a file that is not one.
// An entry a run moves from one book of a set to another, written down
// before the first book is written: a run that dies between the books
// leaves it in both, and the next run keeps the one in `to`.
using SyncMove = SetMove;
struct SyncStatus {
    std::string folder;
    std::vector<SyncRecord> records;
    std::string vdirsyncerPair; // the pair that pulls and pushes the folder, when one was given
    // What the first runs were told, for the runs after: a split address
    // book, what to do with characters a book cannot store ("skip",
    // "replace", or empty: refuse), and that cards left out are no failure.
    bool split = false;
    std::string unstorable = {};
    bool allowLeftOut = false;
    std::vector<SyncMove> moves = {};       // a run's moves not known to be done
    std::vector<std::string> unpushed = {}; // cards a run wrote that vdirsyncer did not take to the server
    bool operator==(const SyncStatus&) const = default;
};
std::string status_text(const SyncStatus& status);
SyncStatus read_status(std::string_view text);

// The books of a set as a run that died between its book writes left them:
// each move of `moves` whose entry is in both books (as `before` in `from`,
// as `after` in `to`) is finished, the entry taken out of `from`. The
// books changed so, by index.
std::vector<std::size_t> finish_moves(std::vector<EntryTable>& books, const std::vector<SyncMove>& moves);

// A card's UID and REV properties as written; empty when it has none.
std::string card_property(std::string_view card, std::string_view name);

// Card files in the order the folder gives: by REV where cards carry one
// (oldest first), the others after, each group by file name.
void order_cards(std::vector<CardFile>& cards);
// The same order for cards known by name and REV alone, their text not held.
struct CardName {
    std::string file;
    std::string rev; // as the card says it, empty when it has none
};
void order_card_names(std::vector<CardName>& cards);
// A card's REV, as order_cards compares it.
std::string card_revision(std::string_view card);

} // namespace zarnu::contacts
