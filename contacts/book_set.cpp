/*
 * Shares address book entries out over a numbered set of books so that no text placed passes the
 * room a book has. SetPlanner holds the characters taken in each book and picks a book for one
 * entry at a time. It serves two callers: plan_set, which settles a whole set at once, and
 * IntoSet, which merges contacts in one by one and keeps its rows, their books and the planner's
 * counts in step. Sizes are in characters, with the header added at each test and not stored in
 * the counts. Both callers also give an order of writing that puts the books receiving moved
 * entries first.
 */
#include "contacts/book_set.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace zarnu::contacts {

// The number in the name is k + 1, so k 2 of "b.qdl" gives "b-3.qdl" and no name ends in "-1". A
// name that is only ".qdl" counts as having no extension.
std::string set_book_name(const std::string& first, std::size_t k)
{
    if (k == 0) return first;
    const bool qdl = first.size() > 4 && first.ends_with(".qdl");
    return (qdl ? first.substr(0, first.size() - 4) : first) + "-" + std::to_string(k + 1) + (qdl ? ".qdl" : "");
}

// The reverse of set_book_name for the later books. "b-3.qdl" has the stem "b-3", one digit and
// the dash at 1, which gives "b.qdl" and place 2.
std::optional<SetPlace> set_place(const std::string& path)
{
    const bool qdl = path.size() > 4 && path.ends_with(".qdl");
    const std::string stem = qdl ? path.substr(0, path.size() - 4) : path;
    std::size_t digits = 0;
    while (digits < stem.size() && stem[stem.size() - 1 - digits] >= '0' && stem[stem.size() - 1 - digits] <= '9')
        ++digits;
    // At least one character must stand before the dash, which also keeps `dash - 1` below in
    // range. The cap of six digits keeps std::stoul from overflowing.
    if (digits == 0 || digits > 6 || digits + 1 >= stem.size()) return std::nullopt;
    const std::size_t dash = stem.size() - digits - 1;
    // set_book_name writes no leading zero, so "b-03" is a book of its own. A slash right before
    // the dash would leave the first book without a name.
    if (stem[dash] != '-' || stem[dash + 1] == '0' || stem[dash - 1] == '/' || stem[dash - 1] == '\\')
        return std::nullopt;
    const std::size_t n = std::stoul(stem.substr(dash + 1));
    // "b-1" is no later book: the first one carries no number.
    if (n < 2) return std::nullopt;
    return SetPlace{stem.substr(0, dash) + (qdl ? ".qdl" : ""), n - 1};
}

std::size_t entry_chars(const Entry& e)
{
    // Each field and the "~" before it, counted where they lie: a book's
    // text is never made to measure one entry.
    std::size_t n = 0;
    for (const std::string& f : e.fields) n += 1 + char_count(f);
    return n;
}

// Measured on a real book text without entries, so it follows whatever the text puts around the
// header.
std::size_t header_chars(const BookHeader& h) { return char_count(book_text(h, {})); }

SetPlanner::SetPlanner(SetRoom room, std::vector<std::size_t> used) : room_(room), used_(std::move(used)) {}

// A text that comes to exactly the limit still fits. `k` must be a book already known, as `at`
// throws otherwise.
bool SetPlanner::fits(std::size_t k, std::size_t chars) const
{
    return room_.header + used_.at(k) + chars <= room_.limit;
}

bool SetPlanner::over(std::size_t k) const { return room_.header + used_.at(k) > room_.limit; }

void SetPlanner::add(std::size_t k, std::size_t chars)
{
    // A book past the end comes into being here, with any before it left empty; adding 0
    // characters is enough to make one known.
    if (k >= used_.size()) used_.resize(k + 1, 0);
    used_[k] += chars;
}

// Stops at zero, since an unsigned count would otherwise wrap round to a huge one and the book
// would look full for good.
void SetPlanner::remove(std::size_t k, std::size_t chars) { used_.at(k) -= std::min(used_.at(k), chars); }

// The entry is counted in the book returned, so a caller must not add it again; after a refusal
// nothing is counted. With limit 100, header 10 and margin 20, an entry of 30 goes to the first
// book whose entries take 40 or less. When none does, it gets a new book, which the first test has
// shown to be large enough.
SetPlanner::Placed SetPlanner::place(std::size_t chars, std::optional<std::size_t> first,
                                     std::optional<std::size_t> away)
{
    if (room_.header + chars > room_.limit) return {std::nullopt, Refusal::LargerThanABook};
    // Room under the margin: what the window may still add stays free.
    const std::size_t limit = room_.limit > room_.margin ? room_.limit - room_.margin : 0;
    // With no `away` the comparison is with an empty optional, which equals no number, so no book
    // is barred.
    const auto roomIn = [&](std::size_t k) { return k != away && room_.header + used_[k] + chars <= limit; };
    const auto put = [&](std::size_t k) {
        used_[k] += chars;
        return Placed{k, Refusal::None};
    };
    if (room_.inOrder) {
        // Earlier books are closed in this mode, so only the last is tried and `first` is not
        // looked at.
        if (!used_.empty() && roomIn(used_.size() - 1)) return put(used_.size() - 1);
    } else {
        if (first && *first < used_.size() && roomIn(*first)) return put(*first);
        for (std::size_t k = 0; k < used_.size(); ++k)
            if (roomIn(k)) return put(k);
    }
    if (!room_.addBooks) {
        // No book can be added: the margin is the room that is left.
        for (std::size_t k = 0; k < used_.size(); ++k)
            if (k != away && fits(k, chars)) return put(k);
        return {std::nullopt, Refusal::NoRoom};
    }
    // An empty book takes any entry a book can hold, margin or not.
    used_.push_back(0);
    return put(used_.size() - 1);
}

// Works in four steps: count what each book holds, choose what leaves the overfull ones, place the
// leaving and the new entries, then order the books. Entries that stay are never offered to the
// planner, so the margin does not move them.
SetPlan plan_set(const std::vector<SetEntry>& entries, std::size_t books, const SetRoom& room)
{
    SetPlan plan;
    plan.book.assign(entries.size(), std::nullopt);
    std::vector<std::size_t> used(books, 0);
    std::vector<std::vector<std::size_t>> held(books);
    const auto homeOf = [&](std::size_t i) -> std::optional<std::size_t> {
        const auto& h = entries[i].home;
        // A home outside the set counts as none, and the entry is placed as a new one.
        return h && *h < books ? h : std::nullopt;
    };
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (const auto h = homeOf(i)) {
            used[*h] += entries[i].chars;
            held[*h].push_back(i);
            plan.book[i] = *h;
        }
    // An overfilled book gives up what grew, when that is enough: the
    // fewest of those entries. Only when it is not, the fewest of all, a
    // changed entry before one of the same size that did not change.
    std::vector<bool> leaving(entries.size(), false);
    // An entry that changed but takes the same room or less did not cause the overflow, so it is
    // not among the first to go.
    const auto grew = [&](std::size_t i) { return entries[i].changed && entries[i].chars > entries[i].was; };
    for (std::size_t k = 0; k < books; ++k) {
        if (room.header + used[k] <= room.limit) continue;
        std::vector<std::size_t> candidates;
        std::size_t grown = 0;
        for (const std::size_t i : held[k])
            if (grew(i)) {
                candidates.push_back(i);
                grown += entries[i].chars;
            }
        // Even without all the grown entries the book would be over, so every entry it holds
        // becomes a candidate.
        if (room.header + used[k] - grown > room.limit) candidates = held[k];
        const auto better = [&](std::size_t a, std::size_t b) { return entries[a].changed && !entries[b].changed; };
        // With limit 100, header 10 and 120 used, the book is 30 over. If entries of 20 and 25
        // grew, neither is enough alone, so the 25 goes first; 5 over remain, and the 20 is then
        // the smallest that is enough.
        while (room.header + used[k] > room.limit && !candidates.empty()) {
            const std::size_t over = room.header + used[k] - room.limit;
            // The smallest that is enough alone, else the largest.
            std::optional<std::size_t> pick;
            // `pick` and `j` are places in `candidates`, not in `entries`.
            for (std::size_t j = 0; j < candidates.size(); ++j) {
                const SetEntry& c = entries[candidates[j]];
                if (c.chars < over) continue;
                if (!pick) { pick = j; continue; }
                const SetEntry& p = entries[candidates[*pick]];
                if (c.chars < p.chars || (c.chars == p.chars && better(candidates[j], candidates[*pick]))) pick = j;
            }
            if (!pick) {
                pick = 0;
                for (std::size_t j = 1; j < candidates.size(); ++j) {
                    const SetEntry& c = entries[candidates[j]];
                    const SetEntry& p = entries[candidates[*pick]];
                    if (c.chars > p.chars || (c.chars == p.chars && better(candidates[j], candidates[*pick]))) pick = j;
                }
            }
            const std::size_t i = candidates[*pick];
            used[k] -= entries[i].chars;
            leaving[i] = true;
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(*pick));
        }
    }
    // The counts no longer include the leaving entries, so the room they free can be given to
    // others.
    SetPlanner planner(room, used);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto home = homeOf(i);
        if (home && !leaving[i]) continue;
        // The home is passed as the book to avoid, so a leaving entry is not put back into the
        // book it overfilled.
        const SetPlanner::Placed p = planner.place(entries[i].chars, std::nullopt, home);
        if (p.book) {
            plan.book[i] = p.book;
            if (home) plan.moved.push_back(i);
            continue;
        }
        if (p.refusal == SetPlanner::Refusal::LargerThanABook) {
            plan.largerThanABook.push_back(i);
            plan.book[i] = std::nullopt;
        } else {
            plan.noRoom.push_back(i);
            plan.book[i] = home; // stays where it was, the book over: the writer refuses
            // place counted nothing when it refused; without this, later entries would be given
            // room that this one still takes.
            if (home) planner.add(*home, entries[i].chars);
        }
    }
    plan.books = std::max(planner.books(), books);
    std::vector<bool> gains(plan.books, false);
    // A book gains when it receives an entry that was not at home there, whether moved or new.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (plan.book[i] && plan.book[i] != homeOf(i)) gains[*plan.book[i]] = true;
    // Gaining books first: when an entry moves from book 0 to book 2 of three, the order is 2, 0,
    // 1.
    for (const bool first : {true, false})
        for (std::size_t k = 0; k < plan.books; ++k)
            if (gains[k] == first) plan.order.push_back(k);
    return plan;
}

// `people_` is given `rows_` and `rules_`, which the class declares before it, so both exist by
// then. `rows_` is still empty at that point, which is why each row is reported to `people_` as it
// is pushed.
IntoSet::IntoSet(std::vector<EntryTable> books, std::size_t given, const SetRoom& room, MergeRules rules)
    : given_(given), rules_(std::move(rules)), planner_(room), people_(rows_, rules_, PeopleMatcher::Mode::ManyToOne)
{
    // The books' entries taken over, not copied, each measured once.
    for (std::size_t k = 0; k < books.size(); ++k) {
        // Makes the book known even when it has no entries, so it keeps its place in the set and
        // can take new ones.
        planner_.add(k, 0);
        for (Entry& e : books[k]) {
            const std::size_t chars = entry_chars(e);
            planner_.add(k, chars);
            chars_.push_back(chars);
            bookOf_.push_back(k);
            homeOf_.push_back(k);
            rows_.push_back(std::move(e));
            people_.added(rows_.size() - 1);
        }
    }
}

void IntoSet::add(const Entry& e)
{
    // An added row is taken to be the last of `rows_`: the three lists by row each get exactly one
    // push for it below, refused or not, and so stay in step.
    const MergeStep step = merge_one(rows_, people_, e, rules_, report_);
    if (step.kind == MergeStep::Kind::There) return;
    const std::size_t now = entry_chars(rows_[step.row]);
    if (step.kind == MergeStep::Kind::Added) {
        const SetPlanner::Placed p = planner_.place(now, given_);
        bookOf_.push_back(p.book);
        homeOf_.push_back(std::nullopt);
        chars_.push_back(now);
        if (p.book) touched_.insert(*p.book);
        if (p.refusal == SetPlanner::Refusal::LargerThanABook) {
            larger_.push_back(rows_[step.row].fields[0]);
        } else if (p.refusal == SetPlanner::Refusal::NoRoom) {
            // Only the first refusal notes the count: with five placed and the sixth refused it
            // stays 5, whatever is placed later.
            if (noRoom_++ == 0) placedBeforeNoRoom_ = placed_;
        } else {
            ++placed_;
        }
        return;
    }
    // Merged: the entry grew where it is; past its book's room it alone
    // moves, to a book with room.
    const std::size_t row = step.row;
    const std::optional<std::size_t> k = bookOf_[row];
    const Entry& before = step.before;
    if (!k) { // a contact placed nowhere, merged into again
        chars_[row] = now;
        return;
    }
    if (homeOf_[row]) was_.emplace(row, before); // the first change alone: as the book held it
    touched_.insert(*k);
    // The old size is taken out before the new one is tried, or the entry would count twice. In a
    // book at 95 of 100, header included, an entry that grows from 20 to 24 gives 75 + 24 = 99 and
    // stays.
    planner_.remove(*k, chars_[row]);
    chars_[row] = now;
    // Growth in place may use up the margin; only an entry that has to move is held to it first.
    if (planner_.fits(*k, now)) {
        planner_.add(*k, now);
        return;
    }
    const SetPlanner::Placed p = planner_.place(now, std::nullopt, *k);
    if (p.book) {
        bookOf_[row] = p.book;
        touched_.insert(*p.book);
    } else if (p.refusal == SetPlanner::Refusal::LargerThanABook) {
        larger_.push_back(rows_[row].fields[0]);
        bookOf_[row] = std::nullopt;
    } else {
        planner_.add(*k, now); // stays, the book over: said as no room
        if (noRoom_++ == 0) placedBeforeNoRoom_ = placed_;
    }
}

// Rows come out in the order of `rows_`, so an entry moved from an earlier book stands before the
// new book's own entries. Rows placed nowhere are left out, and an empty book stays as an empty
// table.
std::vector<EntryTable> IntoSet::books() const
{
    std::vector<EntryTable> out(planner_.books());
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (bookOf_[r]) out[*bookOf_[r]].push_back(rows_[r]);
    return out;
}

// Empties the rows and their places, so moves() and order() must be asked before this.
std::vector<EntryTable> IntoSet::takeBooks()
{
    std::vector<EntryTable> out(planner_.books());
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (bookOf_[r]) out[*bookOf_[r]].push_back(std::move(rows_[r]));
    rows_.clear();
    bookOf_.clear();
    homeOf_.clear();
    return out;
}

// Compares the home with the final book, so an entry moved twice gives one move, and one that
// ended up back at home gives none.
std::vector<SetMove> IntoSet::moves() const
{
    std::vector<SetMove> out;
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (homeOf_[r] && bookOf_[r] && *bookOf_[r] != *homeOf_[r]) {
            const auto was = was_.find(r);
            out.push_back({*homeOf_[r], *bookOf_[r], was != was_.end() ? was->second : rows_[r], rows_[r]});
        }
    return out;
}

std::vector<std::size_t> IntoSet::order(const std::vector<EntryTable>& before) const
{
    // Only a book that took a row in, or one whose row a merge changed or
    // moved, can differ from what it was: the others are not looked at.
    std::vector<bool> gains(planner_.books(), false);
    // Only moved rows count here, not new ones: a new contact has no copy in another book that
    // must outlast the write.
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (homeOf_[r] && bookOf_[r] && *bookOf_[r] != *homeOf_[r]) gains[*bookOf_[r]] = true;
    // A book past the end of `before` is new and counts as different. A touched one is built again
    // and compared, since being touched does not prove that its content changed.
    const auto differs = [&](std::size_t k) {
        if (k >= before.size()) return true;
        if (!touched_.count(k)) return false;
        EntryTable after;
        for (std::size_t r = 0; r < rows_.size(); ++r)
            if (bookOf_[r] == k) after.push_back(rows_[r]);
        return after != before[k];
    };
    std::vector<std::size_t> out;
    for (const bool first : {true, false})
        for (std::size_t k = 0; k < gains.size(); ++k)
            if (gains[k] == first && differs(k)) out.push_back(k);
    return out;
}

} // namespace zarnu::contacts
