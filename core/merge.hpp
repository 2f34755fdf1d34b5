#pragma once
// The one merge of a book's entries, for every writer of a book: the window
// program's save, zarnu-book's import into a book and its sync with a
// folder of cards. Entries carry no identity of their own, so they are
// matched:
// - against a base (what a side last saw): by their whole content first,
//   then by their name (letter case and runs of spaces aside), then by
//   their values under a new name (a rename); an entry of the base that
//   none of these reaches was removed, a side's entry that none came from
//   is new;
// - two new entries (or two books without a base): by their content, then
//   by their name where their values do not clash; a pair of one name whose
//   values clash is kept apart, and said.
// Then one rule, field by field: a field changed on one side takes that
// change; a field both sides changed to different values keeps this side's
// value, and the other's goes to the notes, labelled with its field
// ("From the address book: Mobile Phone 07700 900001"). An entry removed on
// one side and changed on the other stays. No merge makes two entries of
// one person.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/book.hpp"

namespace zarnu {

// Empty, or "(None Entered)": the field says nothing.
bool is_unset(const std::string& value);

// An entry's one key: equal keys are entries equal as the book shows them
// (an unset field as empty), whatever their fields hold.
std::string entry_key(const Entry& e);

// A name as it is compared: lower case (ASCII and the Latin letters of
// Windows-1252), runs of spaces as one, none at either end.
std::string name_key(const std::string& name);

// What every writer's merge shares: how two values of a field are told to
// be the same (a phone number written two ways), and how the other side is
// named in the notes.
struct MergeRules {
    // Values of field `field` that say the same thing; unset alike. Null:
    // equal as written.
    std::function<bool(std::size_t field, const std::string& a, const std::string& b)> sameValue;
    // "From <otherSide>: Home Phone 01632 960001".
    std::string otherSide = "another program";

    bool same(std::size_t field, const std::string& a, const std::string& b) const;
    bool sameEntry(const Entry& a, const Entry& b) const;
};

// A table's rows as the matchers read them: an EntryTable, or rows kept
// another way (packed, as a sync keeps thousands) that give each row when
// asked.
class EntryRows {
public:
    virtual ~EntryRows() = default;
    virtual std::size_t size() const = 0;
    // Row `i`: a reference into the rows, or `scratch` made to hold it.
    virtual const Entry& row(std::size_t i, Entry& scratch) const = 0;
};
class TableRows : public EntryRows {
public:
    explicit TableRows(const EntryTable& table) : table_(table) {}
    std::size_t size() const override { return table_.size(); }
    const Entry& row(std::size_t i, Entry&) const override { return table_[i]; }

private:
    const EntryTable& table_;
};

// The keys the matchers compare rows by, hashed once a row when first
// asked for and kept: the content (as entry_key), the name (as name_key;
// none for an empty one) and the values under the name (none when there
// are none). Two rows of one hash are compared again whole, so a hash that
// two keys share never matches them. Rows added to the table after are
// keyed as they are asked for.
class RowKeys {
public:
    explicit RowKeys(const EntryRows& rows) : rows_(rows) {}
    const EntryRows& rows() const { return rows_; }
    enum Kind { Content, Name, Values };
    // 0: the row has no key of that kind.
    std::uint64_t key(Kind kind, std::size_t row);
    // Whether rows of two tables have one key of that kind.
    static bool same(Kind kind, const Entry& a, const Entry& b);
    // The hash of an entry's key, as key() gives it for a row.
    static std::uint64_t hash(Kind kind, const Entry& e);

private:
    const EntryRows& rows_;
    std::vector<std::uint64_t> keys_[3];
    std::vector<std::uint8_t> known_[3];
    Entry scratch_;
};

// How a side left each entry of a base: the same content (kept), the same
// name or the same values under a new name (edited), else removed; an entry
// of the side that none of the base came to is new. Each entry is taken
// once, so that a book holding the same entry twice keeps both.
struct Correspondence {
    enum class Fate { Kept, Removed, Edited };
    std::vector<Fate> fate;                       // by base index
    std::vector<std::optional<std::size_t>> to;   // by base index: the side's entry it became
    std::vector<std::optional<std::size_t>> from; // by the side's index: the base entry it came from
};
Correspondence correspond(const EntryTable& base, const EntryTable& side);
// The same over rows keyed already, for a caller that matches one table to
// several (a merge's base to both sides).
Correspondence correspond(RowKeys& base, RowKeys& side);

// One entry that two sides changed from `base`, merged field by field.
struct FieldMerge {
    Entry entry;
    std::vector<std::string> clashes; // "Mobile Phone 07700 900001": the other side's, now in the notes
};
FieldMerge merge_fields(const Entry& base, const Entry& ours, const Entry& theirs, const MergeRules& rules);
// Without a base: each of theirs' values that ours does not hold goes to its
// field when ours leaves it unset, else to the notes, labelled.
FieldMerge merge_pair(const Entry& ours, const Entry& theirs, const MergeRules& rules);

// Whether two entries of one name are one person: no field holds a value on
// each side that the other side holds nowhere (the notes aside). The
// clashes found, for the summary.
std::vector<std::string> clashes_between(const Entry& a, const Entry& b, const MergeRules& rules);

// The one matcher of people, for every writer that pairs entries with no
// base to go by (entries new on two sides, contacts into a book): the same
// content first, then the first entry of the same name (letter case and
// runs of spaces aside) whose values do not clash (clashes_between). It
// matches against the rows of one table, in their order:
// - OneToOne (a sync, the window's save): a row is one person's once; a
//   second of that person finds it taken and stays apart, and is told so,
//   since one entry keeps one card in step (docs/carddav.md);
// - ManyToOne (an import into a book): several of one person fold into one
//   row, which the caller merges each into and reports with changed().
// Work is linear in the rows and the entries looked up: rows are found by
// their content and their name, never by comparing every pair.
class PeopleMatcher {
public:
    enum class Mode { OneToOne, ManyToOne };
    // `rows` is read as it stands at each look-up: a caller that changes or
    // adds rows says so (changed(), added()). `positions`: the rows that may
    // be matched, in order; every row when not given.
    PeopleMatcher(const EntryTable& rows, const MergeRules& rules, Mode mode);
    PeopleMatcher(const EntryTable& rows, const std::vector<std::size_t>& positions, const MergeRules& rules, Mode mode);
    PeopleMatcher(const EntryRows& rows, const std::vector<std::size_t>& positions, const MergeRules& rules, Mode mode);
    PeopleMatcher(const PeopleMatcher&) = delete; // it points into itself
    PeopleMatcher& operator=(const PeopleMatcher&) = delete;

    struct Match {
        std::optional<std::size_t> row; // the row that is this person
        bool sameContent = false;       // ... holding exactly this
        // Not matched: the first row of the name, whose values clash.
        std::optional<std::size_t> clashing;
        // Not matched, one to one: a row of the name whose values fit, which
        // another took first.
        std::optional<std::size_t> taken;
    };
    // The row of the same content alone (a first pass over a whole side,
    // so that no name match takes a row another holds exactly).
    std::optional<std::size_t> sameContent(const Entry& e);
    // The same content, else the name. One to one, the row is taken.
    Match find(const Entry& e);
    // Many to one: the row now holds other values than `before`.
    void changed(std::size_t row, const Entry& before);
    // A row appended to the table, to be matched from now on.
    void added(std::size_t row);

private:
    struct Bucket {
        std::vector<std::size_t> rows;
        std::size_t front = 0; // rows before it are taken (one to one)
    };
    void index(std::size_t row);
    void unindex(Bucket& bucket, std::size_t row);
    bool free(std::size_t row) const { return row < taken_.size() && !taken_[row]; }
    void take(std::size_t row);

    // Row `r` of the table, whichever way it is kept.
    const Entry& at(std::size_t r, Entry& scratch) const { return rows_->row(r, scratch); }
    // The first free row of `bucket` that holds `e`'s content.
    std::optional<std::size_t> firstSame(Bucket& bucket, const Entry& e);

    std::optional<TableRows> table_; // when made of an EntryTable
    const EntryRows* rows_;
    MergeRules rules_;
    Mode mode_;
    std::vector<bool> taken_; // by row; rows not among the positions count as taken
    // By the hash of the content and of the name: rows of one hash are
    // compared again whole.
    std::unordered_map<std::uint64_t, Bucket> byContent_, byName_;
};

// New entries on two sides paired as one person, one to one: by content,
// then by name where the values fit. `a` and `b` index into their tables.
struct Pairing {
    std::vector<std::optional<std::size_t>> partner; // by position in `a`: the position in `b`
    // Pairs of one name kept apart because their values clash: their
    // indices in the two tables, and what clashed.
    struct Apart {
        std::size_t a, b;
        std::vector<std::string> clashes;
    };
    std::vector<Apart> apart;
};
Pairing pair_people(const EntryTable& aTable, const std::vector<std::size_t>& a, const EntryTable& bTable,
                    const std::vector<std::size_t>& b, const MergeRules& rules);
Pairing pair_people(const EntryRows& aRows, const std::vector<std::size_t>& a, const EntryRows& bRows,
                    const std::vector<std::size_t>& b, const MergeRules& rules);

struct MergeOutcome {
    EntryTable entries;
    // By result row: the row of ours it came from (in ours' order), or none
    // for a row that came from theirs alone. Rows from ours come first.
    std::vector<std::optional<std::size_t>> fromOurs;
    // By entry name, for the message.
    std::vector<std::string> added;   // there, new
    std::vector<std::string> removed; // there, unchanged here
    std::vector<std::string> changed; // there, unchanged here, or merged with no clash
    std::vector<std::string> kept;    // changed on one side, removed on the other
    std::vector<std::string> both;    // changed on both sides, the other side's values in the notes
    std::vector<std::string> apart;   // added on both sides under one name, values clashing: two entries
    // Whether the other side changed anything (not merely the order).
    bool any() const
    {
        return !added.empty() || !removed.empty() || !changed.empty() || !kept.empty() || !both.empty() ||
               !apart.empty();
    }
};

MergeOutcome merge_entries(const EntryTable& base, const EntryTable& ours, const EntryTable& theirs,
                           const MergeRules& rules = {});

// One message for the user: what came from the file.
std::string describe_merge(const MergeOutcome& merged);

} // namespace zarnu
