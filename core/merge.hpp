#pragma once
// The three-way merge of a book's entries: what was read (the base), what
// this side holds now (ours) and what the file holds now (theirs, written
// by another program since). Entries carry no identity, so an entry is
// matched by its whole content first and then by its name: an entry of the
// base that one side no longer has, and a new entry of that side with the
// same name, are an edit. Nothing either side did is lost:
// - an entry added on either side is in the result (once, when both added
//   the same);
// - an entry one side removed is removed unless the other side changed it;
//   then the changed entry stays;
// - an entry one side changed takes that change; changed on both sides (in
//   different ways), both versions stay, this side's first.
// The result keeps this side's order, with the other side's changes in
// place and its additions after.
#include <optional>
#include <string>
#include <vector>

#include "core/book.hpp"

namespace zarnu {

// How a table left each entry of a base: the same content first (kept),
// then the same name (edited), else removed; an entry of the table that
// none of the base came to is new. Each entry is taken once, so a book that
// holds the same entry twice keeps both.
struct Correspondence {
    enum class Fate { Kept, Removed, Edited };
    std::vector<Fate> fate;                       // by base index
    std::vector<std::optional<std::size_t>> to;   // by base index: the table's entry it became
    std::vector<std::optional<std::size_t>> from; // by the table's index: the base entry it came from
};
Correspondence correspond(const EntryTable& base, const EntryTable& table);

struct MergeOutcome {
    EntryTable entries;
    // By entry name, for the message.
    std::vector<std::string> added;   // there, new
    std::vector<std::string> removed; // there, unchanged here
    std::vector<std::string> changed; // there, unchanged here
    std::vector<std::string> kept;    // changed on one side, removed on the other
    std::vector<std::string> both;    // changed on both sides, both versions kept
    // Whether the other side changed anything (not merely the order).
    bool any() const { return !added.empty() || !removed.empty() || !changed.empty() || !kept.empty() || !both.empty(); }
};

MergeOutcome merge_entries(const EntryTable& base, const EntryTable& ours, const EntryTable& theirs);

// One message for the user: what came from the file, and what was kept twice.
std::string describe_merge(const MergeOutcome& merged);

} // namespace zarnu
