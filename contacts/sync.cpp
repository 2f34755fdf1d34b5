/*
 * Plans a three-way sync of a phone book and a folder of vCard files, with the records of the last
 * run as the common base, and turns those records into JSON and back. plan_sync changes no file:
 * it returns the new book, the cards to write or remove and the new status. Known contacts are
 * settled first, then what is new on both sides is paired, and the rest crosses over. Cards become
 * entries through the import's own reading and layout. status_after then takes back from the
 * status the changes that were not carried out.
 */
#include "contacts/sync.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "contacts/detail.hpp"
#include "contacts/export.hpp"
#include "contacts/vcard_property.hpp"
#include "core/merge.hpp"
#include "core/utf8.hpp"

namespace zarnu::contacts {

using namespace detail;

namespace {

constexpr std::size_t kName = 0, kNotes = 9;
constexpr std::array<const char*, kEntryFields> kFieldNames = {
    "Name", "Home Phone", "Mobile Phone", "Work Phone", "Other", "Home Fax", "Work Fax", "Home E-Mail",
    "Work E-Mail", "Misc / Notes"};

bool unset(const std::string& v) { return v.empty() || v == kNoneEntered; }

// Equal as the book shows them: an empty field and "(None Entered)" alike.
bool same(const Entry& a, const Entry& b)
{
    for (std::size_t k = 0; k < kEntryFields; ++k)
        if (a.fields[k] != b.fields[k] && !(unset(a.fields[k]) && unset(b.fields[k]))) return false;
    return true;
}

// An entry's fields as the book shows them, one key: equal keys are
// entries the same() way.
std::string shown(const Entry& e)
{
    // The length before each value keeps the borders apart: \"ab\" then \"\" gives 2:ab0: while
    // \"a\" then \"b\" gives 1:a1:b.
    std::string key;
    for (const std::string& f : e.fields) {
        const std::string& v = unset(f) ? std::string() : f;
        key += std::to_string(v.size()) + ':' + v;
    }
    return key;
}

// The logical lines of a card: folded lines joined again.
std::vector<std::string> unfold(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        // A last line without a line feed still counts.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only the one leading space or tab belongs to the fold: \"TEL:12\" followed by \" 34\"
        // becomes \"TEL:1234\". A card's very first line has nothing to join and stands as it is.
        if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t')) lines.back() += line.substr(1);
        else lines.emplace_back(line);
        at = end + 1;
    }
    return lines;
}

std::string name_of_line(const std::string& line)
{
    const auto colon = line.find(':');
    // A line with no colon is no property; its empty name makes render_card pass over it.
    if (colon == std::string::npos) return {};
    return parse_property(line).name;
}

// The group of a property line ("item1" of "item1.TEL:..."), or empty.
std::string group_of_line(const std::string& line)
{
    const auto stop = line.find_first_of(";:");
    const auto dot = line.find('.');
    return dot != std::string::npos && dot < stop ? lower(line.substr(0, dot)) : std::string();
}

// The lines of a note, as the editor stores them (CR LF between).
std::vector<std::string> note_lines(const std::string& note)
{
    std::vector<std::string> out;
    // No note gives no lines at all, rather than one empty line.
    if (unset(note)) return out;
    for (std::size_t at = 0;;) {
        const auto end = note.find("\r\n", at);
        out.push_back(note.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 2;
    }
}

// Either an entry, perhaps with notices, or no entry and the problem that says why.
struct CardReading {
    std::optional<Entry> entry;
    std::string problem;
    std::vector<std::string> notices;
};

// A card as the import lays it out in an entry.
CardReading card_entry(const std::string& text, ImportOptions options)
{
    // The options are a copy, so forcing the format and the limit here does not reach the caller.
    // An ImportError ends up as the card's problem, so that one bad card does not stop the whole
    // plan.
    CardReading out;
    options.format = ImportOptions::Format::Vcard;
    options.maxEntries = 64;
    try {
        const Reading reading = read_contacts(text, options);
        ImportReport report = to_entries(reading, options);
        // Only the first refused field is named, and the card is then not taken even in part.
        if (!report.unstorable.empty()) {
            out.problem = report.unstorable.front() + "; it was left as it is (--skip-unstorable or "
                                                      "--replace-unstorable takes it)";
            return out;
        }
        if (report.entries.empty()) {
            out.problem = "it holds no contact the book can take";
            return out;
        }
        if (report.entries.size() > 1)
            out.notices.push_back("it holds " + std::to_string(report.entries.size()) +
                                  " cards; the first is taken, the others left in the file");
        // What the book leaves out of a card stays in the card: no word of it.
        for (std::string& n : report.notices)
            if (n.find("left out on purpose") == std::string::npos) out.notices.push_back(std::move(n));
        out.entry = std::move(report.entries.front());
    } catch (const ImportError& e) {
        out.problem = e.what();
    }
    return out;
}

// The lines a property alone adds to an entry's notes ("Home address: ...").
std::vector<std::string> note_lines_of(const std::string& line)
{
    // The name x is there only so that the card counts as a contact; the notes that come out can
    // then stem only from the one property. If the small card gives no entry, the list is empty
    // and render_card keeps the property.
    const CardReading alone = card_entry("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\n" + line + "\r\nEND:VCARD\r\n", {});
    return alone.entry ? note_lines(alone.entry->fields[kNotes]) : std::vector<std::string>();
}

// What the entry's fields make of a card: written afresh. What they do not
// hold is kept from the card it replaces: properties with no place in the
// book (a photo, a birthday, an address) whose lines, if they gave any, the
// notes still hold word for word; those lines then leave the note, so that
// the card says each thing once. A card of vCard 2.1 keeps none of its
// properties (their encodings do not belong in a 3.0 card): their lines
// stay in the note.
std::string render_card(const Entry& entry, const std::string& uid, const std::string& original)
{
    // These are not copied from the old card, because the entry or the new card speaks for them.
    // An old TEL carried over would bring back a number deleted in the book.
    static const std::set<std::string> kRemade = {"BEGIN", "END",  "VERSION", "UID",    "FN",
                                                  "N",     "TEL",  "EMAIL",   "NOTE",   "PRODID",
                                                  "REV"};
    Entry written = entry;
    std::vector<std::string> kept;
    const std::vector<std::string> lines = unfold(original);
    const std::string version = trim(card_property(original, "VERSION"));
    // A new entry comes with an empty original, and then nothing is kept and its note goes into
    // the card whole.
    if (!original.empty() && (version == "3.0" || version == "4.0")) {
        std::vector<std::string> notes = note_lines(entry.fields[kNotes]);
        // Groups that hold a remade property. A label line such as item1.X-ABLabel belongs to its
        // item1.TEL; since that number is written anew without the group, the label would be left
        // describing nothing.
        std::set<std::string> remadeGroups;
        for (const std::string& line : lines)
            if (const std::string g = group_of_line(line); !g.empty() && kRemade.count(name_of_line(line)))
                remadeGroups.insert(g);
        int depth = 0;
        for (const std::string& line : lines) {
            const std::string name = name_of_line(line);
            if (name == "BEGIN") ++depth;
            if (name == "END") --depth;
            // Depth 1 is the card itself; lines of a card nested inside it lie deeper and are not
            // taken for its own properties.
            if (depth != 1 || name.empty() || kRemade.count(name) || remadeGroups.count(group_of_line(line))) continue;
            // Lines are struck from a trial copy, which replaces `notes` only once every line of
            // the property was found. A property with two lines, of which one was edited,
            // therefore leaves both in the note.
            std::vector<std::string> rest = notes;
            bool there = true;
            for (const std::string& l : note_lines_of(line)) {
                const auto it = std::find(rest.begin(), rest.end(), l);
                if (it == rest.end()) {
                    there = false;
                    break;
                }
                // Takes out one occurrence, so two properties that give the same line need it
                // twice in the notes.
                rest.erase(it);
            }
            if (!there) continue; // its line was edited or removed in the book: the notes say it now
            notes = std::move(rest);
            kept.push_back(line);
        }
        std::string note;
        for (const std::string& l : notes) note += (note.empty() ? "" : "\r\n") + l;
        // Only the copy loses the lines; the entry in the book keeps its full notes.
        written.fields[kNotes] = note;
    }
    std::string card = to_vcard_card(written, uid);
    std::string extra;
    for (const std::string& line : kept) extra += vcard_fold(line);
    // The kept lines go in just before the closing line, which is 11 characters with its CR LF.
    // This counts on to_vcard_card ending its text in exactly that line. They were unfolded for
    // reading, so they are folded again first.
    card.insert(card.size() - std::string_view("END:VCARD\r\n").size(), extra);
    return card;
}

// Each field takes the side that changed it; a field both sides changed
// keeps ours, and theirs goes into the notes.
struct FieldMerge {
    Entry entry;
    std::vector<std::string> clashes;
};

FieldMerge merge_fields(const Entry& base, const Entry& ours, const Entry& theirs)
{
    // Starting from ours, only the fields the folder changed need any work. With base 1, ours 1
    // and theirs 2 the result is 2; with ours 3 and theirs 1 it stays 3; with ours 3 and theirs 2
    // it stays 3 and 2 goes to the notes.
    FieldMerge m{ours, {}};
    const auto eq = [](const std::string& a, const std::string& b) { return a == b || (unset(a) && unset(b)); };
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        const std::string& b = base.fields[k];
        const std::string& o = ours.fields[k];
        const std::string& t = theirs.fields[k];
        if (eq(o, t) || eq(t, b)) continue;
        if (eq(o, b)) {
            m.entry.fields[k] = t;
            continue;
        }
        // A value the folder cleared while the book changed it leaves nothing to note down; the
        // book's value stands.
        if (!unset(t)) m.clashes.push_back(std::string(kFieldNames[k]) + " " + t);
    }
    // Added after the loop because the notes are themselves the last field: taking theirs there
    // would overwrite lines added earlier.
    if (!m.clashes.empty()) {
        std::string& notes = m.entry.fields[kNotes];
        // Otherwise the placeholder text would stay as the first line of a real note.
        if (unset(notes)) notes.clear();
        for (const std::string& c : m.clashes) {
            if (!notes.empty()) notes += "\r\n";
            notes += "From the address book: ";
            notes += c;
        }
    }
    return m;
}

// Holds the state of one sync. The folder, the status and the options are kept by reference and
// must outlive it, and run may be called once, since it moves the plan out. The lists kept by the
// book's index grow together with plan_.book, and nothing is erased before finish, so an index
// found early stays good to the end.
class Planner {
public:
    Planner(const EntryTable& book, const std::vector<CardFile>& folder, const std::vector<SyncRecord>& status,
            const ImportOptions& options)
        : folder_(folder), status_(status), options_(options)
    {
        plan_.book = book;
        for (const SyncRecord& r : status) usedUids_.insert(r.uid);
        // Names already in the folder count as used from the start, so that newFile does not pick
        // one that would overwrite a card.
        for (const CardFile& c : folder) usedFiles_.insert(c.file);
    }

    SyncPlan run(const EntryTable& book)
    {
        EntryTable base;
        for (const SyncRecord& r : status_) base.push_back(r.entry);
        Correspondence seen = correspond(base, book);
        // Must come before settle, which would otherwise see a renamed entry as one removed and
        // one added, and give its card a new identity.
        matchRenames(base, book, seen);
        recordOf_.assign(book.size(), std::nullopt);
        removed_.assign(book.size(), false);
        // All cards are claimed before the first record is settled; what stays unclaimed is what
        // pairNew treats as new.
        const std::vector<std::optional<std::size_t>> cards = claimCards();
        for (std::size_t b = 0; b < status_.size(); ++b) settle(b, seen, cards[b]);
        pairNew(book, seen);
        finish();
        return std::move(plan_);
    }

private:
    using Fate = Correspondence::Fate;

    // An entry renamed and nothing else: the same values under a new name
    // are the same contact, so that its card keeps its identity.
    static void matchRenames(const EntryTable& base, const EntryTable& book, Correspondence& seen)
    {
        const auto rest = [](const Entry& e) {
            std::string key;
            bool any = false;
            for (std::size_t k = 1; k < kEntryFields; ++k) {
                any = any || !unset(e.fields[k]);
                key += std::to_string(e.fields[k].size()) + ':' + e.fields[k];
            }
            // An entry with no values but its name gets an empty key and is not matched: two such
            // entries have nothing in common to go by.
            return any ? key : std::string();
        };
        std::unordered_map<std::string, std::vector<std::size_t>> fresh;
        // Filled from the end so that the back of each list is the lowest index; records with
        // equal values then pair up in book order.
        for (std::size_t i = book.size(); i-- > 0;)
            if (!seen.from[i])
                if (const std::string key = rest(book[i]); !key.empty()) fresh[key].push_back(i);
        for (std::size_t b = 0; b < base.size(); ++b) {
            if (seen.to[b]) continue;
            const auto it = fresh.find(rest(base[b]));
            if (it == fresh.end() || it->second.empty()) continue;
            const std::size_t i = it->second.back();
            it->second.pop_back();
            // All three are set together, because settle reads the way from record to entry and
            // pairNew the way back.
            seen.fate[b] = Fate::Edited;
            seen.to[b] = i;
            seen.from[i] = b;
        }
    }

    // The folder's card of each record: by its file, else by its UID.
    std::vector<std::optional<std::size_t>> claimCards()
    {
        std::unordered_map<std::string, std::size_t> byFile;
        for (std::size_t i = 0; i < folder_.size(); ++i) byFile[folder_[i].file] = i;
        claimed_.assign(folder_.size(), false);
        std::vector<std::optional<std::size_t>> out(status_.size());
        // Every record gets its try by file name before any looks by UID. In a single pass, a
        // record whose file is gone could take, by a shared UID, the card another record holds by
        // name.
        for (std::size_t b = 0; b < status_.size(); ++b)
            if (const auto it = byFile.find(status_[b].file); it != byFile.end() && !claimed_[it->second]) {
                out[b] = it->second;
                claimed_[it->second] = true;
            }
        // Finds cards whose file was renamed since the last run.
        for (std::size_t b = 0; b < status_.size(); ++b) {
            if (out[b]) continue;
            for (std::size_t i = 0; i < folder_.size(); ++i)
                if (!claimed_[i] && card_property(folder_[i].text, "UID") == status_[b].uid) {
                    out[b] = i;
                    claimed_[i] = true;
                    break;
                }
        }
        return out;
    }

    // Decides one record from two findings: whether its card is changed, as it was or gone, and
    // whether its entry is kept, edited or removed. A change on one side goes to the other, and a
    // removal goes across only when the other side did not change.
    void settle(std::size_t b, const Correspondence& seen, std::optional<std::size_t> cardAt)
    {
        const SyncRecord& r = status_[b];
        const Fate inBook = seen.fate[b];
        const std::optional<std::size_t> at = seen.to[b];
        const CardFile* card = cardAt ? &folder_[*cardAt] : nullptr;
        // Compared byte for byte, and by file name. A card that was only renamed takes the path of
        // a changed one: its entry comes out equal, so the book stays as it is and the record
        // takes the new name.
        const bool cardSame = card && card->text == r.card && card->file == r.file;

        if (card && !cardSame) {
            const CardReading read = card_entry(card->text, options_);
            if (!read.entry) {
                // Left as the last run had it; the book side still goes on.
                plan_.notices.push_back(card->file + ": " + read.problem);
                // With the old record kept, the card still differs from it at the next run and is
                // tried again.
                if (at) keep(*at, r);
                return;
            }
            for (const std::string& n : read.notices) plan_.notices.push_back(card->file + ": " + n);
            const Entry& theirs = *read.entry;
            SyncRecord now{r.uid, card->file, card->text, theirs};
            if (inBook == Fate::Kept) {
                // New text in a card need not mean new values: a change to a photo alone updates
                // the record but neither the book nor the counts.
                if (!same(plan_.book[*at], theirs)) {
                    plan_.book[*at] = theirs;
                    ++plan_.counts.toBookChanged;
                }
                keep(*at, now);
            } else if (inBook == Fate::Edited) {
                const FieldMerge m = merge_fields(r.entry, plan_.book[*at], theirs);
                // Has to be counted before the next line overwrites the entry it compares with.
                if (!same(m.entry, plan_.book[*at])) ++plan_.counts.toBookChanged;
                plan_.book[*at] = m.entry;
                if (!m.clashes.empty()) {
                    ++plan_.counts.both;
                    plan_.notices.push_back(m.entry.fields[kName] +
                                            ": changed in the book and in the folder; the folder's values kept in "
                                            "the notes: " + join(m.clashes));
                }
                // If the merge ends at just what the card says, the card needs no writing.
                // Otherwise both sides may count as changed: with a phone edited in the book and
                // an e-mail in the folder, each takes the other's.
                if (same(m.entry, theirs)) {
                    keep(*at, now);
                } else {
                    ++plan_.counts.toFolderChanged;
                    rewrite(*at, now, r);
                }
            } else {
                // Removed from the book, changed in the folder since: the
                // change stays.
                ++plan_.counts.kept;
                plan_.notices.push_back(theirs.fields[kName] +
                                        ": removed from the book but changed in the folder since; kept");
                // The three lists grow in step. The new index lies past the end of the original
                // book, so pairNew does not take this entry for a new one.
                plan_.book.push_back(theirs);
                recordOf_.push_back(now);
                removed_.push_back(false);
            }
            return;
        }
        if (card) { // the card as the last run left it
            if (inBook == Fate::Kept) {
                keep(*at, r);
            } else if (inBook == Fate::Edited) {
                ++plan_.counts.toFolderChanged;
                // The entry is the book's, but the card text is still the old one: rewrite draws
                // from it the properties the book has no place for.
                rewrite(*at, {r.uid, r.file, r.card, plan_.book[*at]}, r);
            } else {
                ++plan_.counts.toFolderRemoved;
                // Carries the old record along, so that status_after can put it back if the file
                // is not removed.
                plan_.changes.push_back({CardChange::Kind::Remove, r.file, {}, r.card, r.uid, r});
            }
            return;
        }
        // The card is gone from the folder.
        if (inBook == Fate::Kept) {
            ++plan_.counts.toBookRemoved;
            // Only marked here; erasing the entry now would shift the indexes of all that follow.
            removed_[*at] = true;
        } else if (inBook == Fate::Edited) {
            ++plan_.counts.kept;
            plan_.notices.push_back(plan_.book[*at].fields[kName] +
                                    ": removed from the folder but changed in the book since; kept, its card written "
                                    "again");
            const std::string text = render_card(plan_.book[*at], r.uid, r.card);
            // No previous record is given: if this write is not made, the record is dropped and
            // the next run sees the entry as new in the book, and writes its card then.
            plan_.changes.push_back({CardChange::Kind::Write, r.file, text, std::nullopt, r.uid, std::nullopt});
            keep(*at, {r.uid, r.file, text, plan_.book[*at]});
        }
    }

    // The book's entry `at` and its card are in step as `now` says.
    void keep(std::size_t at, SyncRecord now) { recordOf_[at] = std::move(now); }

    // The entry's card written afresh from it, keeping what the card the
    // folder holds (`now.card`) has beyond the book.
    void rewrite(std::size_t at, SyncRecord now, const SyncRecord& previous)
    {
        const Entry& e = plan_.book[at];
        const std::string text = render_card(e, now.uid, now.card);
        // The change carries both the new text and the text the folder holds now, and the record
        // to return to if it is not made.
        plan_.changes.push_back({CardChange::Kind::Write, now.file, text, now.card, now.uid, previous});
        // Records the text exactly as it is to be written, so that the next run finds the card
        // unchanged.
        recordOf_[at] = SyncRecord{now.uid, now.file, text, e};
    }

    // Entries new in the book and cards new in the folder: one contact when
    // they are the same, or of one name with values that fit; else each
    // goes to the other side.
    void pairNew(const EntryTable& book, const Correspondence& seen)
    {
        std::vector<CardFile> fresh;
        for (std::size_t i = 0; i < folder_.size(); ++i)
            if (!claimed_[i]) fresh.push_back(folder_[i]);
        // Makes the pairing and the order of added entries depend on the cards' own REV and file
        // names, not on the order in which the folder was given.
        order_cards(fresh);
        struct Fresh {
            CardFile card;
            Entry entry;
            bool taken = false;
        };
        std::vector<Fresh> cards;
        for (CardFile& c : fresh) {
            const CardReading read = card_entry(c.text, options_);
            if (!read.entry) {
                // An unreadable new card gets no record, so the next run meets it as new again.
                plan_.notices.push_back(c.file + ": " + read.problem);
                continue;
            }
            for (const std::string& n : read.notices) plan_.notices.push_back(c.file + ": " + n);
            cards.push_back({std::move(c), *read.entry});
        }
        std::vector<std::size_t> newEntries;
        // These are indexes of the original book; they hold in plan_.book too, because settle only
        // appends to it.
        for (std::size_t i = 0; i < book.size(); ++i)
            if (!seen.from[i]) newEntries.push_back(i);
        const auto uidOf = [](const CardFile& c) {
            const std::string uid = card_property(c.text, "UID");
            // A card without a UID is recorded under its file name.
            return uid.empty() ? c.file : uid;
        };
        // The same contact on both sides first, then one name whose values
        // fit; the cards are found by their content and by their name, so
        // that a first sync of large books does not compare every pair.
        std::unordered_map<std::string, std::vector<std::size_t>> byContent, byName;
        // Backwards, so that the back of each list is the first card in order and can be popped
        // cheaply.
        for (std::size_t c = cards.size(); c-- > 0;) {
            byContent[shown(cards[c].entry)].push_back(c);
            byName[cards[c].entry.fields[kName]].push_back(c);
        }
        // Exact matches are all made before any by name alone; otherwise an entry that merely fits
        // could take the card that another entry equals.
        for (std::size_t i : newEntries) {
            auto& bucket = byContent[shown(plan_.book[i])];
            while (!bucket.empty() && cards[bucket.back()].taken) bucket.pop_back();
            if (bucket.empty()) continue;
            Fresh& f = cards[bucket.back()];
            f.taken = true;
            keep(i, SyncRecord{uidOf(f.card), f.card.file, f.card.text, f.entry});
        }
        for (std::size_t i : newEntries) {
            if (recordOf_[i]) continue;
            // A copy, because fill changes the entry in place and the comparison after it needs
            // the values from before.
            const Entry mine = plan_.book[i];
            const auto named = byName.find(mine.fields[kName]);
            if (named == byName.end()) continue;
            Fresh* match = nullptr;
            for (auto c = named->second.rbegin(); c != named->second.rend() && !match; ++c)
                if (Fresh& f = cards[*c]; !f.taken && fit(mine, f.entry).fit != Fitting::Fit::Clashes &&
                                          fit(f.entry, mine).fit != Fitting::Fit::Clashes)
                    match = &f;
            if (!match) continue;
            match->taken = true;
            const SyncRecord now{uidOf(match->card), match->card.file, match->card.text, match->entry};
            fill(plan_.book[i], match->entry);
            if (!same(plan_.book[i], mine)) ++plan_.counts.toBookChanged;
            plan_.notices.push_back(mine.fields[kName] + ": in the book and in the folder (" + match->card.file +
                                    "); taken as one contact");
            // The entry now holds the values of both sides. If that is no more than the card says,
            // the card is left alone; if the book had more, the card is rewritten.
            if (same(plan_.book[i], match->entry)) {
                keep(i, now);
            } else {
                ++plan_.counts.toFolderChanged;
                rewrite(i, now, now);
                // Works on the change that rewrite has just added, so it must follow directly. The
                // pair had no record before this run: if the write fails there is none to go back
                // to, and the two are paired anew next time.
                plan_.changes.back().previous = std::nullopt;
            }
        }
        for (std::size_t i : newEntries) {
            if (recordOf_[i]) continue;
            ++plan_.counts.toFolderAdded;
            const std::string uid = newUid(plan_.book[i]);
            const std::string file = newFile(uid);
            const std::string text = render_card(plan_.book[i], uid, {});
            plan_.changes.push_back({CardChange::Kind::Write, file, text, std::nullopt, uid, std::nullopt});
            recordOf_[i] = SyncRecord{uid, file, text, plan_.book[i]};
        }
        // What no entry took is new to the book and goes to its end, in the order of the cards.
        for (Fresh& f : cards) {
            if (f.taken) continue;
            ++plan_.counts.toBookAdded;
            plan_.book.push_back(f.entry);
            recordOf_.push_back(SyncRecord{uidOf(f.card), f.card.file, f.card.text, f.entry});
            removed_.push_back(false);
        }
    }

    std::string newUid(const Entry& e)
    {
        // The UID an export gives the entry, unless a card has it already:
        // then that of a second entry like it, and so on.
        EntryTable copies;
        for (;;) {
            copies.push_back(e);
            std::string uid = "urn:uuid:" + vcard_uids(copies).back();
            // The insert both tests the UID and reserves it, so two like entries added in one run
            // get different ones.
            if (usedUids_.insert(uid).second) return uid;
        }
    }

    std::string newFile(const std::string& uid)
    {
        // Drops the nine characters of the prefix, which hold colons. For urn:uuid:abc the names
        // tried are abc.vcf, abc-2.vcf, abc-3.vcf and so on.
        const std::string stem = uid.rfind("urn:uuid:", 0) == 0 ? uid.substr(9) : uid;
        for (std::size_t n = 1;; ++n) {
            std::string file = stem + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".vcf";
            if (usedFiles_.insert(file).second) return file;
        }
    }

    void finish()
    {
        // Entries marked as removed are left out only now that no index is needed any more; the
        // status comes out in the order of the book.
        EntryTable book;
        for (std::size_t i = 0; i < plan_.book.size(); ++i) {
            if (removed_[i]) continue;
            book.push_back(plan_.book[i]);
            if (recordOf_[i]) plan_.status.push_back(*recordOf_[i]);
        }
        plan_.book = std::move(book);
    }

    static std::string join(const std::vector<std::string>& parts)
    {
        std::string out;
        for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
        return out;
    }

    const std::vector<CardFile>& folder_;
    const std::vector<SyncRecord>& status_;
    const ImportOptions& options_;
    SyncPlan plan_;
    std::vector<std::optional<SyncRecord>> recordOf_; // by the book's index
    std::vector<bool> removed_;                       // by the book's index
    std::vector<bool> claimed_;                       // by the folder's index
    std::set<std::string> usedUids_, usedFiles_;
};

} // namespace

std::string card_property(std::string_view card, std::string_view name)
{
    for (const std::string& line : unfold(card)) {
        if (name_of_line(line) != name) continue;
        // The first property of that name decides, and its value is given raw, without undoing
        // escapes. An empty result can mean that it is missing or that it is empty.
        return trim(line.substr(line.find(':') + 1));
    }
    return {};
}

void order_cards(std::vector<CardFile>& cards)
{
    const auto rev = [](const CardFile& c) {
        std::string r;
        for (char ch : card_property(c.text, "REV"))
            if (ch != '-' && ch != ':') r += ch; // 2026-12-25T09:00:00Z and 20261225T090000Z alike
        return r;
    };
    // The key is worked out once for each card, since finding it means unfolding the card's whole
    // text.
    std::vector<std::pair<std::string, CardFile>> keyed;
    keyed.reserve(cards.size());
    for (CardFile& c : cards) keyed.emplace_back(rev(c), std::move(c));
    // By REV, then by file name: b.vcf of 20250101 comes before a.vcf of 20260101, and a card
    // without a REV comes after both.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first.empty() != b.first.empty()) return b.first.empty(); // cards with a REV first
        if (a.first != b.first) return a.first < b.first;
        return a.second.file < b.second.file;
    });
    cards.clear();
    for (auto& [key, c] : keyed) cards.push_back(std::move(c));
}

SyncPlan plan_sync(const EntryTable& book, const std::vector<CardFile>& folder, const std::vector<SyncRecord>& status,
                   const ImportOptions& options)
{
    SyncPlan plan = Planner(book, folder, status, options).run(book);
    // The sizes are compared first, so std::equal does not run past the end of the shorter book.
    // Entries are compared exactly here, not as the book shows them.
    plan.bookChanged = plan.book.size() != book.size() ||
                       !std::equal(plan.book.begin(), plan.book.end(), book.begin());
    // The order of the records counts as well.
    plan.statusChanged = plan.status != status;
    return plan;
}

namespace {

constexpr int kStatusVersion = 1;

std::string hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, a byte above 127 would be negative and index outside the digits.
        // The byte 0xE9 gives 14 and 9, so \"e9\".
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string unhex(const std::string& text)
{
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw ImportError("the status file holds a card that is not hex");
    };
    // An odd length is refused first, because the loop reads two digits at a time. \"e9\" gives 14
    // * 16 + 9 = 233; capital digits are refused, as hex does not write them.
    if (text.size() % 2) throw ImportError("the status file holds a card that is not hex");
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) out += static_cast<char>(digit(text[i]) * 16 + digit(text[i + 1]));
    return out;
}

} // namespace

std::string status_text(const SyncStatus& status)
{
    nlohmann::ordered_json j;
    j["zarnu-sync"] = kStatusVersion;
    j["folder"] = status.folder;
    j["cards"] = nlohmann::ordered_json::array();
    for (const SyncRecord& r : status.records) {
        nlohmann::ordered_json card;
        card["uid"] = r.uid;
        card["file"] = r.file;
        // JSON strings hold UTF-8 only. A card in another encoding is stored as hex, so that it
        // comes back byte for byte; otherwise settle would take it for changed at every run.
        if (is_valid_utf8(r.card)) card["card"] = r.card;
        else card["card_hex"] = hex(r.card);
        card["entry"] = std::vector<std::string>(r.entry.fields.begin(), r.entry.fields.end());
        j["cards"].push_back(std::move(card));
    }
    try {
        // Unlike the book's JSON export, this dump throws on text that is not UTF-8. A replacement
        // character in the status would make the entry or file name differ from the real one at
        // the next run.
        return j.dump(1) + "\n";
    } catch (const nlohmann::json::exception&) {
        throw ImportError("an entry or a card name holds text that is not UTF-8; the status was not written");
    }
}

SyncStatus read_status(std::string_view text)
{
    SyncStatus status;
    // The one handler at the end turns a broken file, a missing key or a wrong type into an
    // ImportError; those thrown in here directly pass it by with their own message.
    try {
        const auto j = nlohmann::json::parse(text);
        // Checked before the rest is read, so a file of another layout is named as such rather
        // than failing on some missing key.
        if (j.at("zarnu-sync").get<int>() != kStatusVersion)
            throw ImportError("the status file was written by another version of zarnu-book");
        status.folder = j.at("folder").get<std::string>();
        for (const auto& card : j.at("cards")) {
            SyncRecord r;
            r.uid = card.at("uid").get<std::string>();
            r.file = card.at("file").get<std::string>();
            r.card = card.contains("card_hex") ? unhex(card.at("card_hex").get<std::string>())
                                                : card.at("card").get<std::string>();
            const auto fields = card.at("entry").get<std::vector<std::string>>();
            // The copy below writes into an array of fixed size, so a longer list must not reach
            // it.
            if (fields.size() != kEntryFields) throw ImportError("the status file holds an entry of the wrong size");
            std::copy(fields.begin(), fields.end(), r.entry.fields.begin());
            status.records.push_back(std::move(r));
        }
    } catch (const nlohmann::json::exception& e) {
        throw ImportError(std::string("the status file cannot be read: ") + e.what());
    }
    return status;
}

std::vector<SyncRecord> status_after(const SyncPlan& plan, const std::vector<bool>& done)
{
    // Starts from the status as it would be with every change made, then takes back those that
    // were not. `done` needs one flag for each change, in the same order.
    std::vector<SyncRecord> out = plan.status;
    for (std::size_t i = 0; i < plan.changes.size(); ++i) {
        if (done[i]) continue;
        const CardChange& c = plan.changes[i];
        const auto it = std::find_if(out.begin(), out.end(), [&](const SyncRecord& r) { return r.uid == c.uid; });
        if (it != out.end()) {
            // A rewrite that was not made returns to the old record, so the next run finds the
            // same edit again. A card that was to be new loses its record, and its entry counts as
            // new once more.
            if (c.previous) *it = *c.previous;
            else out.erase(it);
        } else if (c.previous) {
            out.push_back(*c.previous); // a removal not made: the card is still there
        }
    }
    return out;
}

} // namespace zarnu::contacts
