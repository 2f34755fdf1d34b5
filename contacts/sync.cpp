/*
 * Works out a three-way sync between a book of contacts and a folder of vCards, with the status of
 * the last run as the common base, and reads and writes that status as JSON. Planner matches
 * records to book rows and to cards, settles each record, then pairs what is new on both sides,
 * and leaves a SyncPlan of book rows, card changes and records. change_text gives the text for a
 * change, and status_after turns what was really done into the next status. Digests of card bytes
 * show whether a card changed in the meantime.
 */
#include "contacts/sync.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "contacts/detail.hpp"
#include "contacts/export.hpp"
#include "contacts/vcard_property.hpp"
#include "core/fnv.hpp"
#include "core/merge.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts {

using namespace detail;

namespace {

constexpr std::size_t kName = 0;

std::string join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

// The status's entries as the matchers read a table.
class StatusRows : public EntryRows {
public:
    explicit StatusRows(const StatusRecords& r) : r_(r) {}
    std::size_t size() const override { return r_.size(); }
    // The entry is unpacked into the caller's scratch, so the reference holds until that scratch
    // is used again.
    const Entry& row(std::size_t i, Entry& scratch) const override
    {
        scratch = r_.entry(i);
        return scratch;
    }

private:
    const StatusRecords& r_;
};

// Names a run has given or found, by their hash: two names of one hash
// count as one, and the second new name then takes a number it did not
// need, which is all a shared hash can cost.
class UsedNames {
public:
    bool insert(std::string_view name) { return hashes_.insert(fnv1a_64(name)).second; }

private:
    std::unordered_set<std::uint64_t> hashes_;
};

// Indices of a folder's cards sorted by one of their names, for look-ups
// that hold no copy of the names.
class SortedNames {
public:
    // Keeps positions as 32-bit numbers and reads names through `name`, so whatever `name` looks
    // into must outlive this object. `take` picks the cards that are listed.
    template <class Name>
    SortedNames(std::size_t n, Name name, const std::function<bool(std::size_t)>& take) : name_(name)
    {
        for (std::size_t i = 0; i < n; ++i)
            if (take(i)) order_.push_back(static_cast<std::uint32_t>(i));
        // Stable, because the indices went in ascending and first() promises folder order among
        // cards of one name.
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return name_(a) < name_(b); });
        next_.assign(order_.size(), 0);
        for (std::size_t p = 0; p < order_.size(); ++p) next_[p] = static_cast<std::uint32_t>(p);
    }
    // The first card of that name for which `free` holds, in folder order.
    std::optional<std::size_t> first(std::string_view name, const std::function<bool(std::size_t)>& free)
    {
        // lower_bound lands on the first card of the name, so its position is the same for each
        // look-up of that name and can serve as the key into next_.
        auto it = std::lower_bound(order_.begin(), order_.end(), name,
                                   [&](std::uint32_t a, std::string_view n) { return name_(a) < n; });
        if (it == order_.end() || name_(*it) != name) return std::nullopt;
        const auto group = static_cast<std::size_t>(it - order_.begin());
        // Cards of the group taken before are passed for good.
        std::size_t p = next_[group];
        while (p < order_.size() && name_(order_[p]) == name && !free(order_[p])) ++p;
        // Saved so that many records sharing one name do not walk the same taken cards again: for
        // a group at positions 4 to 6 with 4 taken, next_[4] becomes 5 and the next look-up starts
        // there. This relies on `free` not turning true again for a card once it said false.
        next_[group] = static_cast<std::uint32_t>(p);
        for (; p < order_.size() && name_(order_[p]) == name; ++p)
            if (free(order_[p])) return order_[p];
        return std::nullopt;
    }

private:
    std::function<std::string_view(std::size_t)> name_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> next_; // by a group's first position: where its free cards start
};

// Holds the state of one planning run. Book rows keep their index until finish: removals are
// marked in removed_ and additions go at the end, so recordAt_, removed_ and the rows named by
// changes stay valid until finish renumbers them. The inputs are kept by reference, and run moves
// the plan out, so a Planner serves for one run.
class Planner {
public:
    Planner(const EntryRows& book, const FolderCards& folder, const StatusRecords& status, const SyncOptions& options)
        : book_(book), folder_(folder), status_(status), options_(options), rules_(options.rules)
    {
        Entry scratch;
        // The plan starts as a packed copy of the book; edits go to the copy, while book_ stays as
        // given for the matching of new entries.
        for (std::size_t i = 0; i < book.size(); ++i) plan_.book.push_back(book.row(i, scratch));
        for (std::size_t b = 0; b < status.size(); ++b) usedUids_.insert(status.uid(b));
        // newUid and newFile add to these sets as they hand out names, so two new cards of one run
        // do not get the same file.
        for (std::size_t i = 0; i < folder.size(); ++i) usedFiles_.insert(folder.file(i));
    }

    SyncPlan run()
    {
        const StatusRows base(status_);
        RowKeys baseKeys(base), bookKeys(book_);
        // The last run's entries against today's book: for record b, fate[b] and to[b] say what
        // became of its entry and where it is, and from[i] is unset for a row that no record
        // accounts for.
        const Correspondence seen = correspond(baseKeys, bookKeys);
        recordAt_.assign(book_.size(), kNone);
        removed_.assign(book_.size(), false);
        const std::vector<std::optional<std::size_t>> cards = claimCards();
        // claimCards has to run before pairNew, which takes the unclaimed cards as new, and finish
        // comes last, because it renumbers the rows and records that the steps before it refer to
        // by index.
        for (std::size_t b = 0; b < status_.size(); ++b) settle(b, seen, cards[b]);
        pairNew(seen);
        finish(book_.size());
        return std::move(plan_);
    }

private:
    using Fate = Correspondence::Fate;
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // The folder's card of each record: by its file, else by its UID (a
    // card the folder renamed).
    std::vector<std::optional<std::size_t>> claimCards()
    {
        claimed_.assign(folder_.size(), false);
        const auto unclaimed = [&](std::size_t i) { return !claimed_[i]; };
        std::vector<std::optional<std::size_t>> out(status_.size());
        {
            SortedNames byFile(
                folder_.size(), [&](std::size_t i) { return folder_.file(i); }, [](std::size_t) { return true; });
            // The file pass goes over the whole status before any UID is looked at, so a card
            // copied together with its UID cannot be taken from the record that knows it by file.
            // With a.vcf and b.vcf both of UID u1, the record of b.vcf still gets b.vcf.
            for (std::size_t b = 0; b < status_.size(); ++b)
                if (const auto i = byFile.first(status_.file(b), unclaimed)) {
                    out[b] = *i;
                    claimed_[*i] = true;
                }
        }
        // Cards without a UID stay out, else a record with an empty UID could claim whichever came
        // first. A renamed card is found here: a record of a.vcf with UID u1 takes new.vcf if that
        // carries u1, and settle then records the new name.
        SortedNames byUid(
            folder_.size(), [&](std::size_t i) { return folder_.uid(i); },
            [&](std::size_t i) { return !claimed_[i] && !folder_.uid(i).empty(); });
        for (std::size_t b = 0; b < status_.size(); ++b) {
            if (out[b]) continue;
            if (const auto i = byUid.first(status_.uid(b), unclaimed)) {
                out[b] = *i;
                claimed_[*i] = true;
            }
        }
        return out;
    }

    void leftOut(const std::string& file, const std::string& problem)
    {
        ++plan_.counts.leftOut;
        plan_.notices.push_back(file + ": " + problem);
    }

    // The card's bytes, read again now that the plan needs them.
    std::optional<std::string> cardText(std::size_t i)
    {
        // On failure the card is already counted and noted, so callers must not report it a second
        // time.
        std::optional<std::string> text = folder_.text(i);
        if (!text)
            leftOut(std::string(folder_.file(i)), "it could not be read again while the sync ran; left for the next sync");
        return text;
    }

    std::uint32_t record(const SyncRecord& r)
    {
        records_.push_back(r);
        return static_cast<std::uint32_t>(records_.size() - 1);
    }

    // A record a change would leave as it was.
    std::uint32_t kept(const SyncRecord& r)
    {
        // plan_.previous is not reordered later, so these numbers hold for good and status_after
        // can use them as they are.
        plan_.previous.push_back(r);
        return static_cast<std::uint32_t>(plan_.previous.size() - 1);
    }

    // The book's entry `at` and its card are in step as `now` says.
    void keep(std::size_t at, const SyncRecord& now) { recordAt_[at] = record(now); }

    // An entry new from the folder, after the book's.
    void append(const Entry& e, const SyncRecord& now)
    {
        plan_.book.push_back(e);
        recordAt_.push_back(record(now));
        removed_.push_back(false);
    }

    // Decides one record from two questions: is its card changed, as it was, or gone; and is its
    // entry kept, edited or removed in the book. Changed on one side: the change goes across.
    // Changed on both: the fields are merged. Removed on one side and changed on the other: the
    // change wins. Gone from both: nothing is recorded, so the record ends. The book is changed at
    // once in plan_.book, the folder through changes to be made later.
    void settle(std::size_t b, const Correspondence& seen, std::optional<std::size_t> cardAt)
    {
        const SyncRecord r = status_[b];
        const Fate inBook = seen.fate[b];
        const std::optional<std::size_t> at = seen.to[b];
        const Entry was = r.entry.unpack();

        if (cardAt && !(folder_.digest(*cardAt) == r.card)) {
            const std::string file(folder_.file(*cardAt));
            const std::optional<std::string> text = cardText(*cardAt);
            const CardReading read = text ? card_entry(*text, options_.import) : CardReading{};
            if (!read.entry) {
                // Left as the last run had it; the book side still goes on.
                if (text) leftOut(file, read.problem);
                // The old record keeps the old digest and entry, so the next run sees both this
                // card and an edit in the book as still to be settled.
                if (at) keep(*at, r);
                return;
            }
            for (const std::string& n : read.notices)
                plan_.notices.push_back(std::string(file).append(": ").append(n));
            const Entry& theirs = *read.entry;
            // The UID stays the record's even when the card now names another, while file and
            // digest are today's.
            SyncRecord now{r.uid, file, card_digest(*text), theirs, 0};
            if (inBook == Fate::Kept) {
                if (!rules_.sameEntry(plan_.book[*at], theirs)) {
                    plan_.book.set(*at, theirs);
                    ++plan_.counts.toBookChanged;
                }
                // As the book has it, so that the next run sees no edit.
                now.entry = plan_.book[*at];
                keep(*at, now);
            } else if (inBook == Fate::Edited) {
                const Entry mine = plan_.book[*at];
                // `was` is the base that tells which side changed a field; clashes carries what
                // the notice below lists.
                const FieldMerge m = merge_fields(was, mine, theirs, rules_);
                if (!(m.entry == mine)) ++plan_.counts.toBookChanged;
                plan_.book.set(*at, m.entry);
                if (!m.clashes.empty()) {
                    ++plan_.counts.both;
                    plan_.notices.push_back(m.entry.fields[kName] +
                                            ": changed in the book and in the folder; the folder's values kept in "
                                            "the notes: " + join(m.clashes));
                }
                // When the merge ends exactly at the card's own values there is nothing to write,
                // and the two are in step already.
                if (m.entry == theirs) {
                    keep(*at, now);
                } else {
                    ++plan_.counts.toFolderChanged;
                    // The patch starts from the card's present entry, `theirs`, and not from
                    // `was`. Handing over r means that an unmade change puts the old record back,
                    // and the next run merges again.
                    rewrite(*at, now, theirs, r);
                }
            } else {
                // Removed from the book, changed in the folder since: the
                // change stays.
                ++plan_.counts.kept;
                plan_.notices.push_back(theirs.fields[kName] +
                                        ": removed from the book but changed in the folder since; kept");
                append(theirs, now);
            }
            return;
        }
        if (cardAt) { // the card as the last run left it (perhaps under another file name)
            // File taken from the folder, digest and entry from the record, so a rename alone
            // updates the status and touches neither side.
            const SyncRecord here{r.uid, std::string(folder_.file(*cardAt)), r.card, r.entry, 0};
            if (inBook == Fate::Kept) {
                keep(*at, here);
            } else if (inBook == Fate::Edited) {
                ++plan_.counts.toFolderChanged;
                rewrite(*at, here, was, r);
            } else {
                ++plan_.counts.toFolderRemoved;
                CardChange c;
                c.kind = CardChange::Kind::Remove;
                c.file = here.file;
                c.expect = here.card;
                c.uid = r.uid;
                // A removal has no row and so no record in the plan. `here` is set aside for the
                // case that the card is not removed: status_after then adds it again, and the next
                // run finds the entry gone and tries once more.
                c.previous = kept(here);
                plan_.changes.push_back(std::move(c));
            }
            return;
        }
        // The card is gone from the folder.
        if (inBook == Fate::Kept) {
            ++plan_.counts.toBookRemoved;
            // Only marked: erasing the row now would shift the indices held in seen and in the
            // changes made so far.
            removed_[*at] = true;
        } else if (inBook == Fate::Edited) {
            ++plan_.counts.kept;
            const Entry mine = plan_.book[*at];
            plan_.notices.push_back(mine.fields[kName] +
                                    ": removed from the folder but changed in the book since; kept, its card written "
                                    "again");
            // Its card is gone, bytes and all: a new one of the book's
            // entry, under its UID and name.
            newCard(*at, r.uid, r.file);
        }
    }

    // A new card of the book's entry `at`.
    void newCard(std::size_t at, const std::string& uid, const std::string& file)
    {
        // Has no `expect` and no `previous`: there are no bytes to compare with, and if the card
        // does not get written its record is dropped, so the next run treats the entry as new.
        CardChange c;
        c.file = file;
        c.uid = uid;
        c.row = at;
        // The digest is left blank until status_after fills in that of the text written.
        c.record = record({uid, file, {}, plan_.book[at], 0});
        recordAt_[at] = static_cast<std::uint32_t>(*c.record);
        plan_.changes.push_back(std::move(c));
    }

    // The card the folder holds (`now.card`, read as `was`) changed where
    // the book's entry differs from it, and nowhere else.
    void rewrite(std::size_t at, const SyncRecord& now, const Entry& was, const std::optional<SyncRecord>& previous)
    {
        const Entry e = plan_.book[at];
        // A value the card says in its own form ("+44 7700 900004", a name
        // the book holds only in a nearer form) is no change to write.
        Entry from = was;
        // Such a field takes the book's spelling on both sides of the patch, so patch_card is
        // given no difference there and the card's own form can stay.
        for (std::size_t k = 0; k < kEntryFields; ++k)
            if (rules_.same(k, was.fields[k], e.fields[k])) from.fields[k] = e.fields[k];
        CardChange c;
        c.file = now.file;
        // The bytes this change was planned on; make_changes passes over the card if they differ
        // by then.
        c.expect = now.card;
        c.uid = now.uid;
        if (previous) c.previous = kept(*previous);
        c.text = CardChange::Text::Patch;
        c.row = at;
        c.from = from;
        // Recorded with the digest of the present bytes, which status_after replaces by that of
        // the new ones. The entry is the book's, so the next run finds no edit.
        c.record = record({now.uid, now.file, now.card, e, 0});
        recordAt_[at] = static_cast<std::uint32_t>(*c.record);
        plan_.changes.push_back(std::move(c));
    }

    // Entries new in the book and cards new in the folder: one contact when
    // they are the same, or of one name with values that fit; else each
    // goes to the other side.
    void pairNew(const Correspondence& seen)
    {
        std::vector<CardName> fresh;
        std::vector<std::size_t> freshIndex;
        {
            std::vector<std::pair<CardName, std::size_t>> named;
            for (std::size_t i = 0; i < folder_.size(); ++i)
                if (!claimed_[i]) named.push_back({{std::string(folder_.file(i)), std::string(folder_.rev(i))}, i});
            std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
                return card_order_before(a.first, b.first);
            });
            for (const auto& [name, i] : named) freshIndex.push_back(i);
        }
        // The new cards the book can take, each read once: its file, UID
        // and digest, its entry packed.
        struct Fresh {
            std::size_t card;
            std::string uid;
            CardDigest digest;
        };
        std::vector<Fresh> cards;
        PackedEntries cardEntries;
        for (const std::size_t i : freshIndex) {
            const std::string file(folder_.file(i));
            const std::optional<std::string> text = cardText(i);
            if (!text) continue;
            const CardReading read = card_entry(*text, options_.import);
            if (!read.entry) {
                leftOut(file, read.problem);
                continue;
            }
            for (const std::string& n : read.notices)
                plan_.notices.push_back(std::string(file).append(": ").append(n));
            // `card` is the folder's index, while the place in `cards` is the number used from
            // here on; cards and cardEntries must grow together.
            Fresh fresh{i, card_property(*text, "UID"), card_digest(*text)};
            // A card without a UID is known by its file name from now on, so that the record has
            // something to go by.
            if (fresh.uid.empty()) fresh.uid = file;
            cards.push_back(std::move(fresh));
            cardEntries.push_back(*read.entry);
        }
        std::vector<std::size_t> newEntries, cardIndex(cards.size());
        for (std::size_t i = 0; i < book_.size(); ++i)
            if (!seen.from[i]) newEntries.push_back(i);
        // Each number stands for itself, so that partner and apart refer straight to places in
        // cards.
        for (std::size_t c = 0; c < cards.size(); ++c) cardIndex[c] = c;
        const Pairing pairs = pair_people(book_, newEntries, cardEntries, cardIndex, rules_);
        std::vector<bool> taken(cards.size(), false);
        for (std::size_t p = 0; p < newEntries.size(); ++p) {
            if (!pairs.partner[p]) continue;
            const std::size_t i = newEntries[p], c = *pairs.partner[p];
            taken[c] = true;
            const Entry mine = plan_.book[i];
            const Entry theirs = cardEntries[c];
            const std::string file(folder_.file(cards[c].card));
            // Filed with the book's entry, so that where the card only spells it otherwise the
            // next run sees no edit on either side.
            const SyncRecord now{cards[c].uid, file, cards[c].digest, mine, 0};
            if (rules_.sameEntry(mine, theirs)) {
                keep(i, now); // one person written two ways: each side keeps its own
                continue;
            }
            const FieldMerge m = merge_pair(mine, theirs, rules_);
            plan_.book.set(i, m.entry);
            if (!(m.entry == mine)) ++plan_.counts.toBookChanged;
            plan_.notices.push_back(mine.fields[kName] + ": in the book and in the folder (" + file +
                                    "); taken as one contact" +
                                    (m.clashes.empty() ? std::string() : ", the folder's other values in the notes: " +
                                                                             join(m.clashes)));
            if (m.entry == theirs) {
                keep(i, {now.uid, now.file, now.card, m.entry, 0});
            } else {
                ++plan_.counts.toFolderChanged;
                // There is no record to go back to: if the card is not written, the next run meets
                // entry and card as new once more.
                rewrite(i, now, theirs, std::nullopt);
            }
        }
        Entry scratch;
        for (const Pairing::Apart& a : pairs.apart) {
            ++plan_.counts.apart;
            plan_.notices.push_back(book_.row(a.a, scratch).fields[kName] + ": in the book and in the folder (" +
                                    std::string(folder_.file(cards[a.b].card)) +
                                    ") under one name with other values, so kept as two contacts: " +
                                    join(a.clashes));
        }
        for (std::size_t i : newEntries) {
            // Paired entries have their record by now. Those told apart above do not, and so get a
            // card of their own beside the one of the same name.
            if (recordAt_[i] != kNone) continue;
            ++plan_.counts.toFolderAdded;
            const std::string uid = newUid(plan_.book[i]);
            newCard(i, uid, newFile(uid));
        }
        // A card of a person an entry holds already, whose values fit:
        // another card of one person is an entry of its own, since each
        // entry keeps one card in step (merging them would remove a card
        // from the server); the summary says why.
        std::optional<PeopleMatcher> people;
        std::vector<std::size_t> rows;
        for (std::size_t c = 0; c < cards.size(); ++c) {
            if (taken[c]) continue;
            if (!people) {
                for (std::size_t r = 0; r < plan_.book.size(); ++r) rows.push_back(r);
                people.emplace(plan_.book, rows, rules_, PeopleMatcher::Mode::ManyToOne);
            }
            const Entry theirs = cardEntries[c];
            if (const PeopleMatcher::Match m = people->find(theirs); m.row)
                plan_.notices.push_back(theirs.fields[kName] + ": a second card of a person the book holds (" +
                                        std::string(folder_.file(cards[c].card)) +
                                        "), so an entry of its own: each entry keeps one card in step; merge the two "
                                        "cards in the address book to have one");
        }
        // Let go before rows are added, since it was built over plan_.book. The left-over cards
        // are therefore compared with the book and not with one another.
        people.reset();
        for (std::size_t c = 0; c < cards.size(); ++c) {
            if (taken[c]) continue;
            ++plan_.counts.toBookAdded;
            const Entry theirs = cardEntries[c];
            append(theirs, {cards[c].uid, std::string(folder_.file(cards[c].card)), cards[c].digest, theirs, 0});
        }
    }

    std::string newUid(const Entry& e)
    {
        // The UID an export gives the entry, unless a card has it already:
        // then a number is added until one is free.
        std::string first = "urn:uuid:" + vcard_uids({e}).back();
        // insert both tests and reserves, so a second entry with the same UID gets "-2" after it,
        // and a third "-3".
        if (usedUids_.insert(first)) return first;
        for (std::size_t n = 2;; ++n)
            if (std::string uid = first + "-" + std::to_string(n); usedUids_.insert(uid)) return uid;
    }

    std::string newFile(const std::string& uid)
    {
        // A UID of "urn:uuid:1234" gives 1234.vcf, and 1234-2.vcf if that is taken. Nine is the
        // length of the prefix.
        const std::string stem = uid.rfind("urn:uuid:", 0) == 0 ? uid.substr(9) : uid;
        for (std::size_t n = 1;; ++n) {
            std::string file = stem + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".vcf";
            if (usedFiles_.insert(file)) return file;
        }
    }

    void finish(std::size_t given)
    {
        // The rows that stay, in order, and where each record and change
        // goes with them. The book and the records are copied only where
        // rows go or records come out of their rows' order: a run holds
        // them once more for that alone.
        std::vector<std::uint32_t> rowOf(plan_.book.size(), kNone), placeOf(records_.size(), kNone);
        std::size_t rows = 0, places = 0;
        bool inOrder = true;
        for (std::size_t i = 0; i < plan_.book.size(); ++i) {
            if (removed_[i]) continue;
            rowOf[i] = static_cast<std::uint32_t>(rows);
            if (recordAt_[i] != kNone) {
                // Stays true as long as records were made in the order of their rows. With three
                // rows of which the middle one is removed, rowOf becomes {0, none, 1}; records
                // made for rows 0 and 2 have places 0 and 1, so the order holds and the records
                // are moved instead of copied.
                inOrder = inOrder && recordAt_[i] == places;
                placeOf[recordAt_[i]] = static_cast<std::uint32_t>(places++);
                plan_.statusRow.push_back(rows);
            }
            ++rows;
            plan_.origin.push_back(i < given ? std::optional<std::size_t>(i) : std::nullopt);
        }
        // The count is checked too, since a record that no staying row refers to has to be left
        // behind.
        if (inOrder && places == records_.size()) {
            plan_.status = std::move(records_);
        } else {
            for (std::size_t i = 0; i < plan_.book.size(); ++i)
                if (!removed_[i] && recordAt_[i] != kNone) plan_.status.push_back(records_[recordAt_[i]]);
        }
        records_ = {};
        if (rows != plan_.book.size()) {
            PackedEntries book;
            for (std::size_t i = 0; i < plan_.book.size(); ++i)
                if (!removed_[i]) book.push_back(plan_.book[i]);
            plan_.book = std::move(book);
        }
        // A removal has neither row nor record. The rows that other changes name are still there,
        // since a row is marked removed only where no change is made for it.
        for (CardChange& c : plan_.changes) {
            if (c.kind == CardChange::Kind::Remove) continue;
            c.row = rowOf[c.row];
            c.record = placeOf[*c.record];
        }
    }

    const EntryRows& book_;
    const FolderCards& folder_;
    const StatusRecords& status_;
    const SyncOptions& options_;
    const MergeRules& rules_;
    SyncPlan plan_;
    StatusRecords records_;              // as settled, in no order
    std::vector<std::uint32_t> recordAt_; // by the book's index: its record's place in records_
    std::vector<bool> removed_;          // by the book's index
    std::vector<bool> claimed_;          // by the folder's index
    UsedNames usedUids_, usedFiles_;
};

} // namespace

// Two runs of one hash from different starting values, with the length beside them. The digest is
// stored and compared in place of the bytes, so altering this function would make the cards of
// existing status files look changed.
CardDigest card_digest(std::string_view bytes)
{
    CardDigest d;
    d.size = bytes.size();
    d.hash = {fnv1a_64(bytes), fnv1a_64(bytes, kFnv64Basis ^ 0x5bd1e9955bd1e995ull)};
    return d;
}

std::string digest_hex(const CardDigest& d)
{
    // Room for 32 digits and the closing zero. The fixed width of 16 digits a lane is what lets
    // digest_of_hex cut the text in the middle.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(d.hash[0]),
                  static_cast<unsigned long long>(d.hash[1]));
    return text;
}

std::optional<CardDigest> digest_of_hex(std::uint64_t size, std::string_view hex)
{
    if (hex.size() != 32) return std::nullopt;
    CardDigest d;
    d.size = size;
    for (std::size_t lane = 0; lane < 2; ++lane)
        for (const char c : hex.substr(16 * lane, 16)) {
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (v < 0) return std::nullopt;
            // Each digit moves the earlier ones up four bits: "1f" gives 1, then 16 + 15 = 31.
            // Sixteen digits fill the 64 bits and push none out.
            d.hash[lane] = d.hash[lane] << 4 | static_cast<std::uint64_t>(v);
        }
    return d;
}

// Reads a card again by searching `cards`, held by reference: the vector must outlive this object.
// With two cards of one name the first is returned.
FolderCards::FolderCards(const std::vector<CardFile>& cards)
    : read_([&cards](const std::string& file) -> std::optional<std::string> {
          for (const CardFile& c : cards)
              if (c.file == file) return c.text;
          return std::nullopt;
      })
{
    for (const CardFile& c : cards) add(c.file, c.text);
}

// Three strings go in for a card, in the order file, revision, UID, and one digest. The bytes are
// not kept, which is why the plan has to ask for them again through text().
void FolderCards::add(const std::string& file, std::string_view bytes)
{
    names_.add(file);
    names_.add(card_revision(bytes));
    names_.add(card_property(bytes, "UID"));
    digest_.push_back(card_digest(bytes));
}

StatusRecords::StatusRecords(std::initializer_list<SyncRecord> records)
{
    for (const SyncRecord& r : records) push_back(r);
}

// A record is three strings in a fixed order, a digest and a book number, spread over parallel
// lists. clear, shrink and operator== count on that, so whatever is added here must be dealt with
// there too.
void StatusRecords::push_back(const SyncRecord& r)
{
    strings_.add(r.uid);
    strings_.add(r.file);
    strings_.add(r.entry.bytes());
    card_.push_back(r.card);
    book_.push_back(static_cast<std::uint32_t>(r.book));
}

SyncRecord StatusRecords::operator[](std::size_t i) const
{
    return {std::string(uid(i)), std::string(file(i)), card_[i], PackedEntry::of_packed(packedEntry(i)), book_[i]};
}

void StatusRecords::clear()
{
    strings_.clear();
    card_.clear();
    book_.clear();
}

void StatusRecords::shrink(std::size_t n)
{
    while (size() > n) {
        for (int k = 0; k < 3; ++k) strings_.pop_back();
        card_.pop_back();
        book_.pop_back();
    }
}

bool StatusRecords::operator==(const StatusRecords& o) const
{
    if (size() != o.size()) return false;
    // Compares the packed entries as bytes, without unpacking them; the order of the records
    // counts.
    for (std::size_t i = 0; i < size(); ++i)
        if (uid(i) != o.uid(i) || file(i) != o.file(i) || packedEntry(i) != o.packedEntry(i) ||
            !(card_[i] == o.card_[i]) ||
            book_[i] != o.book_[i])
            return false;
    return true;
}

SyncPlan plan_sync(const EntryRows& book, const FolderCards& folder, const StatusRecords& status,
                   const SyncOptions& options)
{
    SyncPlan plan = Planner(book, folder, status, options).run();
    bool same = plan.book.size() == book.size();
    Entry scratch;
    for (std::size_t i = 0; same && i < book.size(); ++i)
        same = plan.book.packed(i) == pack_entry(book.row(i, scratch));
    plan.bookChanged = !same;
    plan.statusChanged = !(plan.status == status);
    return plan;
}

SyncPlan plan_sync(const EntryTable& book, const std::vector<CardFile>& folder, const StatusRecords& status,
                   const SyncOptions& options)
{
    return plan_sync(TableRows(book), FolderCards(folder), status, options);
}

std::optional<std::string> change_text(const SyncPlan& plan, const CardChange& c, const std::optional<std::string>& now,
                                       const SyncOptions& options)
{
    if (c.kind == CardChange::Kind::Remove) return std::nullopt;
    const Entry e = plan.book[c.row];
    if (c.text == CardChange::Text::NewCard) return new_card(e, c.uid, options.rev);
    if (!now) return std::nullopt;
    // Goes from the entry the card was read as to the book's, laid over the bytes the card has
    // now, which should be the ones that c.expect names.
    return patch_card(*now, c.from.unpack(), e, options.rev, options.import);
}

// `made` runs parallel to plan.changes and must be at least as long. An element left at done =
// false stands for a change that was skipped or failed.
StatusRecords status_after(const SyncPlan& plan, const std::vector<ChangeMade>& made)
{
    // Each record as the plan has it, its card's digest the one written,
    // or, where the change was not made, the record as it was.
    std::vector<std::optional<SyncRecord>> instead(plan.status.size());
    std::vector<bool> dropped(plan.status.size(), false);
    std::vector<SyncRecord> appended;
    std::vector<std::optional<CardDigest>> written(plan.status.size());
    for (std::size_t i = 0; i < plan.changes.size(); ++i) {
        const CardChange& c = plan.changes[i];
        if (made[i].done) {
            if (c.record) written[*c.record] = made[i].written;
            continue;
        }
        if (c.record) {
            // Going back to the old record makes the next run find the same difference and try
            // again. A change without one had no record to restore, and its entry or card counts
            // as new next time.
            if (c.previous) instead[*c.record] = plan.previous[*c.previous];
            else dropped[*c.record] = true;
        } else if (c.previous) {
            appended.push_back(plan.previous[*c.previous]); // a removal not made: the card is still there
        }
    }
    StatusRecords out;
    for (std::size_t j = 0; j < plan.status.size(); ++j) {
        // Records after a dropped one move up, so places here no longer match plan.statusRow.
        if (dropped[j]) continue;
        if (instead[j]) {
            out.push_back(*instead[j]);
            continue;
        }
        SyncRecord r = plan.status[j];
        if (written[j]) r.card = *written[j];
        out.push_back(r);
    }
    for (const SyncRecord& r : appended) out.push_back(r);
    return out;
}

// Carries the plan out on a folder held in memory, file name to text, and returns the status that
// is true afterwards.
StatusRecords make_changes(const SyncPlan& plan, std::map<std::string, std::string>& folder,
                           const SyncOptions& options)
{
    std::vector<ChangeMade> made(plan.changes.size());
    for (std::size_t i = 0; i < plan.changes.size(); ++i) {
        const CardChange& c = plan.changes[i];
        const auto it = folder.find(c.file);
        const std::optional<std::string> now = it == folder.end() ? std::nullopt : std::optional(it->second);
        // A card gone or changed since the plan is left alone, and status_after sees the change as
        // not made. New cards carry no expect and pass.
        if (c.expect && !(now && card_digest(*now) == *c.expect)) continue;
        if (c.kind == CardChange::Kind::Remove) {
            folder.erase(c.file);
            made[i].done = true;
        } else if (const std::optional<std::string> text = change_text(plan, c, now, options)) {
            folder[c.file] = *text;
            // The digest of the text as written, so the next run finds the card unchanged.
            made[i] = {true, card_digest(*text)};
        }
    }
    return status_after(plan, made);
}

namespace {

// 1: each card's bytes, as "card" (or "card_hex" when not UTF-8); 2: its
// digest. A run reads both.
constexpr int kStatusVersion = 2;

// A JSON string of `text`, which must be UTF-8.
void put_string(std::string& out, std::string_view text)
{
    // Checked before a character is added. The error can still come after earlier parts of the
    // status were handed on, so whoever writes them to a file must be ready to throw them away.
    if (!is_valid_utf8(text))
        throw ImportError("an entry or a card name holds text that is not UTF-8; the status was not written");
    out += '"';
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

// An entry's fields, "(None Entered)" as null: it is most of them.
void put_entry(std::string& out, const Entry& e)
{
    out += '[';
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        if (k) out += ',';
        if (e.fields[k] == kNoneEntered) out += "null";
        else put_string(out, e.fields[k]);
    }
    out += ']';
}

std::optional<std::string> bytes_of_hex(std::string_view text)
{
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // Two digits make a byte: "4a" is 4 * 16 + 10 = 74. Empty text gives an empty string, which is
    // not the failure value.
    if (text.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// No name, entry field or card of a status comes near these: a field is
// one of a book's, a card one of a folder's (a v1 status held its bytes).
constexpr std::size_t kMaxStatusString = std::size_t{32} << 20;

// The status read as its tokens come, a record at a time: nothing of the
// file is held but the record being read.
class StatusReader : public nlohmann::json::json_sax_t {
public:
    bool null() override { return value(Value::Null); }
    bool boolean(bool b) override
    {
        flag_ = b;
        return value(Value::Bool);
    }
    bool number_integer(std::int64_t n) override
    {
        if (n < 0) return fail("a count below zero");
        number_ = static_cast<std::uint64_t>(n);
        return value(Value::Number);
    }
    bool number_unsigned(std::uint64_t n) override
    {
        number_ = n;
        return value(Value::Number);
    }
    // Whole numbers too large for 64 bits arrive here as well, as the parser then falls back to
    // floating point.
    bool number_float(double, const std::string&) override { return fail("a number that is no count"); }
    bool string(std::string& s) override
    {
        text_ = std::move(s);
        return value(Value::String);
    }
    bool binary(nlohmann::json::binary_t&) override { return fail("binary data"); }
    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool key(std::string& k) override
    {
        key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override
    {
        error_ = std::string("the status file cannot be read: ") + e.what();
        return false;
    }

    SyncStatus take()
    {
        // An error met while reading comes before the checks for what is absent, since a reader
        // that stopped early may lack those parts as well.
        if (!error_.empty()) throw ImportError(error_);
        if (!sawVersion_) throw ImportError("the status file cannot be read: it says no \"zarnu-sync\" version");
        if (version_ != 1 && version_ != 2)
            throw ImportError("the status file was written by another version of zarnu-book");
        if (!sawFolder_) throw ImportError("the status file cannot be read: it names no \"folder\"");
        if (!sawCards_) throw ImportError("the status file cannot be read: it has no \"cards\"");
        return std::move(status_);
    }
    const std::string& error() const { return error_; }

private:
    enum class Value { Null, Bool, Number, String };
    // Where the reader is: the top object, a list of it, one of its
    // objects (a card, a move), or a list of fields in one.
    enum class At { Top, Unpushed, Cards, Moves, Card, Move, Fields, CardDigest, Skip };

    bool fail(const std::string& what)
    {
        // The first error is the one reported. The false returned stops the parser, which is why
        // handlers end with `return fail(...)`.
        if (error_.empty()) error_ = "the status file cannot be read: it holds " + what + " where " + where();
        return false;
    }
    std::string where() const { return key_.empty() ? std::string("a value belongs") : "\"" + key_ + "\" belongs"; }

    // Pushes a state for the new object or list, judged by the container around it and by its key.
    // Keys with a meaning here must have the right kind of value, and unknown ones are passed over
    // whole with Skip, so a status with additions can still be read.
    bool open(bool object)
    {
        if (depth_ == 0) {
            if (!object) return fail("a list");
            at_.push_back(At::Top);
        } else if (at_.back() == At::Skip) {
            at_.push_back(At::Skip);
        } else if (at_.back() == At::Top) {
            if (key_ == "cards" && !object) at_.push_back(At::Cards), sawCards_ = true;
            else if (key_ == "moves" && !object) at_.push_back(At::Moves);
            else if (key_ == "unpushed" && !object) at_.push_back(At::Unpushed);
            else if (key_ == "cards" || key_ == "moves" || key_ == "unpushed" || known(key_))
                return fail("the wrong kind of value");
            else at_.push_back(At::Skip); // another version's addition
        } else if (at_.back() == At::Cards && object) {
            // Clears the flags too, so a card cannot pass with what the one before it had.
            card_ = {};
            at_.push_back(At::Card);
        } else if (at_.back() == At::Moves && object) {
            move_ = {};
            at_.push_back(At::Move);
        } else if ((at_.back() == At::Card || at_.back() == At::Move) && !object &&
                   (key_ == "entry" || key_ == "before" || key_ == "after")) {
            fields_.clear();
            // Kept apart because key_ is emptied below, and close needs to know which entry this
            // was.
            fieldsKey_ = key_;
            at_.push_back(At::Fields);
        } else if (at_.back() == At::Card && !object && key_ == "digest") {
            digestParts_.clear();
            at_.push_back(At::CardDigest);
        } else if (at_.back() == At::Card || at_.back() == At::Move) {
            if (known(key_)) return fail("the wrong kind of value");
            at_.push_back(At::Skip);
        } else {
            return fail(object ? "an object" : "a list");
        }
        ++depth_;
        // Emptied so that an error inside a list does not name a key read before it.
        key_.clear();
        return true;
    }

    bool close()
    {
        const At done = at_.back();
        at_.pop_back();
        --depth_;
        switch (done) {
        case At::Card: return endCard();
        case At::Move: return endMove();
        case At::Fields: {
            // Needed before the copy, which writes as many fields as were read into an array of
            // fixed size.
            if (fields_.size() != kEntryFields) return fail("an entry of the wrong size");
            Entry e;
            std::copy(fields_.begin(), fields_.end(), e.fields.begin());
            if (at_.back() == At::Card) {
                if (fieldsKey_ != "entry") return fail("an entry where no entry belongs");
                card_.entry = e;
                card_.sawEntry = true;
            } else if (fieldsKey_ == "before") {
                move_.before = e;
                move_.sawBefore = true;
            } else if (fieldsKey_ == "after") {
                move_.after = e;
                move_.sawAfter = true;
            } else {
                return fail("an entry where no entry belongs");
            }
            return true;
        }
        case At::CardDigest:
            if (digestParts_.size() != 2) return fail("a card digest of the wrong form");
            return true;
        case At::Top:
        case At::Unpushed:
        case At::Cards:
        case At::Moves:
        case At::Skip: return true;
        }
        return true;
    }

    static bool known(const std::string& k)
    {
        for (const char* n : {"zarnu-sync", "folder", "vdirsyncer", "split", "unstorable", "allow-left-out", "uid",
                              "file", "card", "card_hex", "digest", "entry", "book", "from", "to", "before", "after"})
            if (k == n) return true;
        return false;
    }

    bool value(Value v)
    {
        if (depth_ == 0) return fail("a value alone");
        const At at = at_.back();
        if (at == At::Skip) return true;
        if (text_.size() > kMaxStatusString) return fail("a text far longer than any card");
        switch (at) {
        case At::Top: return top(v);
        case At::Unpushed:
            if (v != Value::String) return fail("a card's name that is no text");
            status_.unpushed.push_back(std::move(text_));
            return true;
        case At::Card: return cardValue(v);
        case At::Move: return moveValue(v);
        case At::Fields:
            if (v == Value::Null) fields_.emplace_back(kNoneEntered);
            else if (v == Value::String) fields_.push_back(std::move(text_));
            else return fail("a field that is no text");
            // Checked at each field, so an overlong list is stopped one field past the limit.
            if (fields_.size() > kEntryFields) return fail("an entry of the wrong size");
            return true;
        case At::CardDigest:
            // A digest is [size, "hex"] in that order, so the number is taken only while nothing
            // has been read yet.
            if (digestParts_.empty() && v == Value::Number) digestParts_.push_back(std::to_string(number_));
            else if (digestParts_.size() == 1 && v == Value::String) digestParts_.push_back(std::move(text_));
            else return fail("a card digest of the wrong form");
            return true;
        case At::Cards:
        case At::Moves: return fail("a value that is no card");
        case At::Skip: return true;
        }
        return true;
    }

    bool top(Value v)
    {
        const auto text = [&](std::string& to) {
            if (v != Value::String) return fail("a value that is no text");
            to = std::move(text_);
            return true;
        };
        const auto flag = [&](bool& to) {
            if (v != Value::Bool) return fail("a value that is not true or false");
            to = flag_;
            return true;
        };
        if (key_ == "zarnu-sync") {
            if (v != Value::Number) return fail("a version that is no number");
            sawVersion_ = true;
            version_ = number_;
            return true;
        }
        if (key_ == "folder") return sawFolder_ = true, text(status_.folder);
        if (key_ == "vdirsyncer") return text(status_.vdirsyncerPair);
        if (key_ == "split") return flag(status_.split);
        if (key_ == "allow-left-out") return flag(status_.allowLeftOut);
        if (key_ == "unstorable") {
            if (!text(status_.unstorable)) return false;
            if (!status_.unstorable.empty() && status_.unstorable != "skip" && status_.unstorable != "replace") {
                error_ = "the status file names an unknown way with unstorable characters";
                return false;
            }
            return true;
        }
        if (key_ == "cards" || key_ == "moves" || key_ == "unpushed") return fail("the wrong kind of value");
        return true; // another version's addition
    }

    // One shape for cards and moves, with flags for what was read. Books are numbered from 1 here
    // as in the file, so a card that names no book has 1 and becomes index 0.
    struct Record {
        std::string uid, file;
        bool sawUid = false, sawFile = false, sawEntry = false, sawCard = false;
        CardDigest card;
        Entry entry, before, after;
        bool sawBefore = false, sawAfter = false, sawFrom = false, sawTo = false;
        std::uint64_t book = 1, from = 0, to = 0;
    };

    bool cardValue(Value v)
    {
        if (key_ == "uid" || key_ == "file") {
            if (v != Value::String) return fail("a value that is no text");
            (key_ == "uid" ? card_.uid : card_.file) = std::move(text_);
            (key_ == "uid" ? card_.sawUid : card_.sawFile) = true;
            return true;
        }
        if (key_ == "card") { // an earlier version's: the card's bytes
            if (v != Value::String) return fail("a card that is no text");
            // The bytes are digested at once, so a card from an old status ends up in the same
            // form as one from a new status.
            card_.card = card_digest(text_);
            card_.sawCard = true;
            return true;
        }
        if (key_ == "card_hex") {
            if (v != Value::String) return fail("a card that is no text");
            const auto bytes = bytes_of_hex(text_);
            if (!bytes) {
                error_ = "the status file holds a card that is not hex";
                return false;
            }
            card_.card = card_digest(*bytes);
            card_.sawCard = true;
            return true;
        }
        if (key_ == "book") {
            if (v != Value::Number) return fail("a book that is no number");
            // The writer leaves out the first book, so numbers start at 2: index 1 is written as 2
            // and turned back to 1 in endCard.
            if (number_ < 2) {
                error_ = "the status file names a book that is not one of a split book";
                return false;
            }
            card_.book = number_;
            return true;
        }
        if (known(key_)) return fail("the wrong kind of value");
        return true;
    }

    bool moveValue(Value v)
    {
        if (key_ == "uid") {
            if (v != Value::String) return fail("a value that is no text");
            move_.uid = std::move(text_);
            return true;
        }
        if (key_ == "from" || key_ == "to") {
            if (v != Value::Number) return fail("a book that is no number");
            // Unlike a card's book, a move names the first book too, as 1; a zero would wrap
            // around in endMove's subtraction.
            if (number_ < 1) {
                error_ = "the status file names a book that is not one of the set";
                return false;
            }
            (key_ == "from" ? move_.from : move_.to) = number_;
            (key_ == "from" ? move_.sawFrom : move_.sawTo) = true;
            return true;
        }
        if (known(key_)) return fail("the wrong kind of value");
        return true;
    }

    bool endCard()
    {
        if (!card_.sawUid || !card_.sawFile || !card_.sawEntry) {
            error_ = "the status file cannot be read: a card lacks its uid, file or entry";
            return false;
        }
        if (!digestParts_.empty()) {
            // Both parts are there, or close would have stopped the parser. The size was an
            // unsigned 64-bit number before it was made text, so stoull can take it.
            const auto d = digest_of_hex(std::stoull(digestParts_[0]), digestParts_[1]);
            if (!d) return fail("a card digest of the wrong form");
            card_.card = *d;
            card_.sawCard = true;
            // Left in place, these would be given to a following card that has no digest.
            digestParts_.clear();
        }
        if (!card_.sawCard) {
            error_ = "the status file cannot be read: a card lacks its bytes or their digest";
            return false;
        }
        status_.records.push_back({std::move(card_.uid), std::move(card_.file), card_.card, card_.entry,
                                   static_cast<std::size_t>(card_.book - 1)});
        return true;
    }

    bool endMove()
    {
        if (!move_.sawFrom || !move_.sawTo || !move_.sawBefore || !move_.sawAfter) {
            error_ = "the status file cannot be read: a move lacks its books or entries";
            return false;
        }
        status_.moves.push_back({static_cast<std::size_t>(move_.from - 1), static_cast<std::size_t>(move_.to - 1),
                                 move_.before, move_.after, std::move(move_.uid)});
        return true;
    }

    SyncStatus status_;
    std::vector<At> at_;
    std::size_t depth_ = 0;
    std::string key_, fieldsKey_;
    std::string text_;
    std::uint64_t number_ = 0;
    bool flag_ = false;
    std::vector<std::string> fields_;
    std::vector<std::string> digestParts_;
    Record card_, move_;
    bool sawVersion_ = false, sawFolder_ = false, sawCards_ = false;
    std::uint64_t version_ = 0;
    std::string error_;
};

// A stream read no further than the status may go, with every string in it
// bounded: the JSON reader holds a string whole while it reads it.
class BoundedStatusBuffer : public std::streambuf {
public:
    explicit BoundedStatusBuffer(std::istream& in) : in_(in) {}
    bool tooLarge() const { return tooLarge_; }

protected:
    int_type underflow() override
    {
        if (tooLarge_) return traits_type::eof();
        in_.read(buffer_, sizeof buffer_);
        // A short last block puts the stream in its fail state but still holds text, so the number
        // of bytes read decides.
        const std::streamsize n = in_.gcount();
        if (n <= 0) return traits_type::eof();
        read_ += static_cast<std::size_t>(n);
        // The block that crosses the limit is not handed on. The parser then sees the text break
        // off, and read_status asks tooLarge to tell this from a damaged file.
        if (read_ > kMaxStatusBytes) {
            tooLarge_ = true;
            return traits_type::eof();
        }
        setg(buffer_, buffer_, buffer_ + n);
        // Goes through to_int_type, so that a byte of 0xff is not mistaken for the end.
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    std::istream& in_;
    char buffer_[65536];
    std::size_t read_ = 0;
    bool tooLarge_ = false;
};

void put_move(std::string& out, const SyncMove& m)
{
    out += "{";
    if (!m.uid.empty()) {
        out += "\"uid\":";
        put_string(out, m.uid);
        out += ",";
    }
    // A move from index 0 to index 2 is written as 1 and 3; StatusReader takes the one off again.
    out += "\"from\":" + std::to_string(m.from + 1) + ",\"to\":" + std::to_string(m.to + 1) + ",\"before\":";
    put_entry(out, m.before);
    out += ",\"after\":";
    put_entry(out, m.after);
    out += "}";
}

} // namespace

// Parts that are empty or false are left out, except the folder and the list of cards, which the
// reader insists on. `put` can be called several times, and an ImportError may come between two
// calls.
void write_status(const SyncStatus& status, const std::function<void(std::string_view)>& put)
{
    std::string out = "{\"zarnu-sync\":" + std::to_string(kStatusVersion) + ",\n\"folder\":";
    put_string(out, status.folder);
    if (!status.vdirsyncerPair.empty()) {
        out += ",\n\"vdirsyncer\":";
        put_string(out, status.vdirsyncerPair);
    }
    if (status.split) out += ",\n\"split\":true";
    if (!status.unstorable.empty()) {
        out += ",\n\"unstorable\":";
        put_string(out, status.unstorable);
    }
    if (status.allowLeftOut) out += ",\n\"allow-left-out\":true";
    if (!status.unpushed.empty()) {
        out += ",\n\"unpushed\":[";
        for (std::size_t i = 0; i < status.unpushed.size(); ++i) {
            if (i) out += ",";
            put_string(out, status.unpushed[i]);
        }
        out += "]";
    }
    if (!status.moves.empty()) {
        out += ",\n\"moves\":[";
        for (std::size_t i = 0; i < status.moves.size(); ++i) {
            out += i ? ",\n" : "\n";
            put_move(out, status.moves[i]);
        }
        out += "]";
    }
    out += ",\n\"cards\":[";
    // A record to a line, given to `put` a block at a time.
    for (std::size_t i = 0; i < status.records.size(); ++i) {
        out += i ? ",\n{\"uid\":" : "\n{\"uid\":";
        put_string(out, status.records.uid(i));
        out += ",\"file\":";
        put_string(out, status.records.file(i));
        const CardDigest& d = status.records.card(i);
        out += ",\"digest\":[" + std::to_string(d.size) + ",\"" + digest_hex(d) + "\"],\"entry\":";
        put_entry(out, status.records.entry(i));
        if (status.records.book(i) > 0) out += ",\"book\":" + std::to_string(status.records.book(i) + 1);
        out += "}";
        // The text goes to `put` as soon as it passes 60000 characters, so a status of many cards
        // is not held whole here.
        if (out.size() > 60000) {
            put(out);
            out.clear();
        }
    }
    out += "]}\n";
    put(out);
}

std::string status_text(const SyncStatus& status)
{
    // Measured first, so that the text is made in one piece of its own
    // size: growing it would hold it twice over at its last step.
    std::size_t size = 0;
    // The same status gives the same text both times, so the size is exact; text that is not UTF-8
    // throws here, before anything is reserved.
    write_status(status, [&](std::string_view part) { size += part.size(); });
    std::string text;
    text.reserve(size);
    write_status(status, [&](std::string_view part) { text += part; });
    return text;
}

SyncStatus read_status(std::string_view text)
{
    if (text.size() > kMaxStatusBytes) throw StatusTooLarge();
    StatusReader reader;
    try {
        // The result is not looked at: when the reader stops the parser, the reason is kept in the
        // reader, and take throws it.
        nlohmann::json::sax_parse(text, &reader);
    } catch (const nlohmann::json::exception& e) {
        throw ImportError(std::string("the status file cannot be read: ") + e.what());
    }
    return reader.take();
}

SyncStatus read_status(std::istream& in)
{
    BoundedStatusBuffer bounded(in);
    std::istream stream(&bounded);
    StatusReader reader;
    try {
        nlohmann::json::sax_parse(stream, &reader);
    } catch (const nlohmann::json::exception& e) {
        // Cut short by the limit, the text can fail to parse; that error gives way to
        // StatusTooLarge below.
        if (!bounded.tooLarge()) throw ImportError(std::string("the status file cannot be read: ") + e.what());
    }
    // Asked before take, which would report the cut as a file that cannot be read.
    if (bounded.tooLarge()) throw StatusTooLarge();
    return reader.take();
}

std::vector<std::size_t> finish_moves(std::vector<EntryTable>& books, const std::vector<SyncMove>& moves)
{
    // Completes moves between books that were begun and not finished. A half-made move has m.after
    // in the new book while m.before is still in the old one, so the contact is in both. For a
    // move from 0 to 1 in that state, the row is erased from book 0 and {0} is returned.
    std::vector<std::size_t> changed;
    for (const SyncMove& m : moves) {
        if (m.from >= books.size() || m.to >= books.size() || m.from == m.to) continue;
        // The entry has not arrived in the other book, so the old one has to stay or the contact
        // would be lost.
        if (std::find(books[m.to].begin(), books[m.to].end(), m.after) == books[m.to].end()) continue;
        EntryTable& from = books[m.from];
        const auto it = std::find(from.begin(), from.end(), m.before);
        if (it == from.end()) continue; // the move was made
        from.erase(it);
        // A book that lost several rows is named once.
        if (std::find(changed.begin(), changed.end(), m.from) == changed.end()) changed.push_back(m.from);
    }
    return changed;
}

} // namespace zarnu::contacts
