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
//
// A run holds its address book and folder compactly, whatever their size:
// the cards by name, REV, UID and a digest of their bytes (each card's
// text read again when the plan needs it, and let go), the entries and the
// status packed. A card is known unchanged by its digest: the status keeps
// no card's bytes.
#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/book_set.hpp"
#include "contacts/import.hpp"
#include "core/book.hpp"
#include "core/merge.hpp"
#include "core/packed.hpp"

namespace zarnu::contacts {

// What a run needs of a card's bytes: whether they are the ones it saw.
// Its length and two 64-bit FNV-1a lanes; nothing here guards against a
// chosen collision, which would only hide that card's own change until the
// next.
struct CardDigest {
    std::uint64_t size = 0;
    std::array<std::uint64_t, 2> hash{};
    bool operator==(const CardDigest&) const = default;
};
CardDigest card_digest(std::string_view bytes);
// As the status file writes it: 32 hex digits; nothing for text that is none.
std::string digest_hex(const CardDigest& d);
std::optional<CardDigest> digest_of_hex(std::uint64_t size, std::string_view hex);

// A card and its bytes, for a folder held in memory (a test, a fuzzer).
struct CardFile {
    std::string file; // its name in the folder
    std::string text; // its bytes
};

// The folder's cards as a run knows them: each card's name, REV, UID and
// digest, read once from its bytes; the bytes themselves are read again by
// `read` when the plan needs them (a card changed or new), and let go.
class FolderCards {
public:
    // The card's bytes now; nothing when it can no longer be read.
    using Reader = std::function<std::optional<std::string>(const std::string& file)>;
    explicit FolderCards(Reader read) : read_(std::move(read)) {}
    // A folder held in memory.
    explicit FolderCards(const std::vector<CardFile>& cards);

    void add(const std::string& file, std::string_view bytes);
    std::size_t size() const { return digest_.size(); }
    std::string_view file(std::size_t i) const { return names_[3 * i]; }
    std::string_view rev(std::size_t i) const { return names_[3 * i + 1]; }
    std::string_view uid(std::size_t i) const { return names_[3 * i + 2]; }
    const CardDigest& digest(std::size_t i) const { return digest_[i]; }
    std::optional<std::string> text(std::size_t i) const { return read_(std::string(file(i))); }

private:
    Reader read_;
    PackedStrings names_; // file, REV and UID of each card
    std::vector<CardDigest> digest_;
};

// One card as the last run left it in step with its entry.
struct SyncRecord {
    std::string uid;
    std::string file;
    CardDigest card;    // the card's bytes as last read or written
    PackedEntry entry;  // its entry as last synced
    // Which book of a split address book holds the entry: 0 the book
    // itself, 1 BOOK-2.qdl, and so on.
    std::size_t book = 0;
    bool operator==(const SyncRecord&) const = default;
};

// The records of a status, packed: a run holds one for every contact.
class StatusRecords {
public:
    StatusRecords() = default;
    StatusRecords(std::initializer_list<SyncRecord> records);
    std::size_t size() const { return card_.size(); }
    bool empty() const { return card_.empty(); }
    void push_back(const SyncRecord& r);
    SyncRecord operator[](std::size_t i) const;
    std::string_view uid(std::size_t i) const { return strings_[3 * i]; }
    std::string_view file(std::size_t i) const { return strings_[3 * i + 1]; }
    Entry entry(std::size_t i) const { return unpack_entry(strings_[3 * i + 2]); }
    std::string_view packedEntry(std::size_t i) const { return strings_[3 * i + 2]; }
    const CardDigest& card(std::size_t i) const { return card_[i]; }
    std::size_t book(std::size_t i) const { return book_[i]; }
    void setBook(std::size_t i, std::size_t k) { book_[i] = static_cast<std::uint32_t>(k); }
    void clear();
    void shrink(std::size_t n); // the first n
    bool operator==(const StatusRecords& other) const;

    // The records as SyncRecords, one at a time.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = SyncRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = SyncRecord;
        Iterator(const StatusRecords& r, std::size_t i) : r_(&r), i_(i) {}
        SyncRecord operator*() const { return (*r_)[i_]; }
        Iterator& operator++() { ++i_; return *this; }
        bool operator==(const Iterator& o) const { return i_ == o.i_; }

    private:
        const StatusRecords* r_;
        std::size_t i_;
    };
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, size()}; }

private:
    PackedStrings strings_; // uid, file and packed entry of each record
    std::vector<CardDigest> card_;
    std::vector<std::uint32_t> book_;
};

// A change to the folder. It is made only while the file still holds what
// the run read (`expect`, or no file at all), so that a card changed
// meanwhile is never overwritten: that change is left for the next run.
// Its text is made when it is made (change_text), from the book's entry and
// the card the file holds then, so that a run of thousands of changes
// holds none of their texts.
struct CardChange {
    enum class Kind { Write, Remove } kind = Kind::Write;
    std::string file;
    std::optional<CardDigest> expect; // what the file holds now; nothing: it must not exist
    std::string uid;                  // the record this change belongs to
    std::optional<std::size_t> record; // Write: its place in the plan's status
    // The record to keep when the change cannot be made: its place in the
    // plan's `previous`.
    std::optional<std::uint32_t> previous;
    // Write: a new card of the entry at `row` of the plan's book, or the
    // card the file holds patched from `from` (its entry, as the patch
    // reads it) to that entry.
    enum class Text { NewCard, Patch } text = Text::NewCard;
    std::size_t row = 0;
    PackedEntry from;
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
    PackedEntries book;               // the book after the run
    // By row of `book`: the row of the book given that it came from; none
    // for an entry new from the folder.
    std::vector<std::optional<std::size_t>> origin;
    // By record of `status`: its row in `book`.
    std::vector<std::size_t> statusRow;
    std::vector<CardChange> changes;  // to the folder
    StatusRecords previous;           // the records the changes would leave as they were
    // After the run, in the book's order; a record whose card a change
    // writes takes that card's digest when it is written (status_after).
    StatusRecords status;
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
SyncPlan plan_sync(const EntryRows& book, const FolderCards& folder, const StatusRecords& status,
                   const SyncOptions& options);
SyncPlan plan_sync(const EntryTable& book, const std::vector<CardFile>& folder, const StatusRecords& status,
                   const SyncOptions& options);

// The text change `c` writes, made from the plan and `now`, the bytes its
// file holds at the moment of writing (nothing when there is no file);
// nothing for a removal, or for a patch of a card no longer there.
std::optional<std::string> change_text(const SyncPlan& plan, const CardChange& c, const std::optional<std::string>& now,
                                       const SyncOptions& options);

// What became of each change: made or not, and the card it wrote.
struct ChangeMade {
    bool done = false;
    CardDigest written; // a write made: its card
};
// The status after the changes that were made.
StatusRecords status_after(const SyncPlan& plan, const std::vector<ChangeMade>& made);

// Every change of the plan made to a folder held in memory (a test, a
// fuzzer: file name to bytes), as a run whose folder nothing else changes
// makes them; the status after.
StatusRecords make_changes(const SyncPlan& plan, std::map<std::string, std::string>& folder,
                           const SyncOptions& options);

// The status file: the folder it keeps in step with, the vdirsyncer pair
// that keeps that folder in step with a server, and its records, as JSON.
// read_status reads it as a stream, record by record, and throws
// ImportError on a file that is not one; it reads the status files of
// earlier versions (which kept each card's bytes: their digests are taken).
// An entry a run moves from one book of a set to another, written down
// before the first book is written: a run that dies between the books
// leaves it in both, and the next run keeps the one in `to`.
using SyncMove = SetMove;
struct SyncStatus {
    std::string folder;
    StatusRecords records;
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
// The most a status file may hold: a status of a hundred thousand contacts
// takes some 30 MB.
inline constexpr std::size_t kMaxStatusBytes = std::size_t{32} << 20;
// Written a piece at a time to `put`, a record to a line.
void write_status(const SyncStatus& status, const std::function<void(std::string_view)>& put);
std::string status_text(const SyncStatus& status);
SyncStatus read_status(std::string_view text);
// From a stream, never past kMaxStatusBytes (StatusTooLarge beyond).
class StatusTooLarge : public ImportError {
public:
    StatusTooLarge() : ImportError("the status file is larger than a status can be (32 MiB)") {}
};
SyncStatus read_status(std::istream& in);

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
// That order: whether `a` comes before `b`.
bool card_order_before(const CardName& a, const CardName& b);
// A card's REV, as order_cards compares it.
std::string card_revision(std::string_view card);

} // namespace zarnu::contacts
