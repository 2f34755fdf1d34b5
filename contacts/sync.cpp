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

constexpr std::size_t kName = 0;

std::string join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

class Planner {
public:
    Planner(const EntryTable& book, const std::vector<CardFile>& folder, const std::vector<SyncRecord>& status,
            const SyncOptions& options)
        : folder_(folder), status_(status), options_(options), rules_(options.rules)
    {
        plan_.book = book;
        for (const SyncRecord& r : status) usedUids_.insert(r.uid);
        for (const CardFile& c : folder) usedFiles_.insert(c.file);
    }

    SyncPlan run(const EntryTable& book)
    {
        EntryTable base;
        base.reserve(status_.size());
        for (const SyncRecord& r : status_) base.push_back(r.entry);
        const Correspondence seen = correspond(base, book);
        recordOf_.assign(book.size(), std::nullopt);
        removed_.assign(book.size(), false);
        const std::vector<std::optional<std::size_t>> cards = claimCards();
        for (std::size_t b = 0; b < status_.size(); ++b) settle(b, seen, cards[b]);
        pairNew(book, seen);
        finish(book.size());
        return std::move(plan_);
    }

private:
    using Fate = Correspondence::Fate;

    // The folder's card of each record: by its file, else by its UID (a
    // card the folder renamed).
    std::vector<std::optional<std::size_t>> claimCards()
    {
        std::unordered_map<std::string, std::size_t> byFile;
        for (std::size_t i = 0; i < folder_.size(); ++i) byFile[folder_[i].file] = i;
        claimed_.assign(folder_.size(), false);
        std::vector<std::optional<std::size_t>> out(status_.size());
        for (std::size_t b = 0; b < status_.size(); ++b)
            if (const auto it = byFile.find(status_[b].file); it != byFile.end() && !claimed_[it->second]) {
                out[b] = it->second;
                claimed_[it->second] = true;
            }
        std::unordered_map<std::string, std::vector<std::size_t>> byUid;
        for (std::size_t i = folder_.size(); i-- > 0;)
            if (!claimed_[i])
                if (std::string uid = card_property(folder_[i].text, "UID"); !uid.empty())
                    byUid[std::move(uid)].push_back(i);
        for (std::size_t b = 0; b < status_.size(); ++b) {
            if (out[b]) continue;
            const auto it = byUid.find(status_[b].uid);
            if (it == byUid.end() || it->second.empty()) continue;
            out[b] = it->second.back();
            claimed_[it->second.back()] = true;
            it->second.pop_back();
        }
        return out;
    }

    void leftOut(const CardFile& card, const std::string& problem)
    {
        ++plan_.counts.leftOut;
        plan_.notices.push_back(card.file + ": " + problem);
    }

    void settle(std::size_t b, const Correspondence& seen, std::optional<std::size_t> cardAt)
    {
        const SyncRecord& r = status_[b];
        const Fate inBook = seen.fate[b];
        const std::optional<std::size_t> at = seen.to[b];
        const CardFile* card = cardAt ? &folder_[*cardAt] : nullptr;
        const bool cardSame = card && card->text == r.card;

        if (card && !cardSame) {
            const CardReading read = card_entry(card->text, options_.import);
            if (!read.entry) {
                // Left as the last run had it; the book side still goes on.
                leftOut(*card, read.problem);
                if (at) keep(*at, r);
                return;
            }
            for (const std::string& n : read.notices) plan_.notices.push_back(card->file + ": " + n);
            const Entry& theirs = *read.entry;
            SyncRecord now{r.uid, card->file, card->text, theirs};
            if (inBook == Fate::Kept) {
                if (!rules_.sameEntry(plan_.book[*at], theirs)) {
                    plan_.book[*at] = theirs;
                    ++plan_.counts.toBookChanged;
                }
                // As the book has it, so that the next run sees no edit.
                now.entry = plan_.book[*at];
                keep(*at, now);
            } else if (inBook == Fate::Edited) {
                const FieldMerge m = merge_fields(r.entry, plan_.book[*at], theirs, rules_);
                if (!(m.entry == plan_.book[*at])) ++plan_.counts.toBookChanged;
                plan_.book[*at] = m.entry;
                if (!m.clashes.empty()) {
                    ++plan_.counts.both;
                    plan_.notices.push_back(m.entry.fields[kName] +
                                            ": changed in the book and in the folder; the folder's values kept in "
                                            "the notes: " + join(m.clashes));
                }
                if (m.entry == theirs) {
                    keep(*at, now);
                } else {
                    ++plan_.counts.toFolderChanged;
                    rewrite(*at, now, theirs, r);
                }
            } else {
                // Removed from the book, changed in the folder since: the
                // change stays.
                ++plan_.counts.kept;
                plan_.notices.push_back(theirs.fields[kName] +
                                        ": removed from the book but changed in the folder since; kept");
                plan_.book.push_back(theirs);
                recordOf_.push_back(now);
                removed_.push_back(false);
            }
            return;
        }
        if (card) { // the card as the last run left it (perhaps under another file name)
            const SyncRecord here{r.uid, card->file, card->text, r.entry};
            if (inBook == Fate::Kept) {
                keep(*at, here);
            } else if (inBook == Fate::Edited) {
                ++plan_.counts.toFolderChanged;
                rewrite(*at, here, r.entry, r);
            } else {
                ++plan_.counts.toFolderRemoved;
                plan_.changes.push_back({CardChange::Kind::Remove, card->file, {}, card->text, r.uid, here});
            }
            return;
        }
        // The card is gone from the folder.
        if (inBook == Fate::Kept) {
            ++plan_.counts.toBookRemoved;
            removed_[*at] = true;
        } else if (inBook == Fate::Edited) {
            ++plan_.counts.kept;
            plan_.notices.push_back(plan_.book[*at].fields[kName] +
                                    ": removed from the folder but changed in the book since; kept, its card written "
                                    "again");
            const std::string text =
                patch_card(r.card, r.entry, plan_.book[*at], options_.rev, options_.import);
            plan_.changes.push_back({CardChange::Kind::Write, r.file, text, std::nullopt, r.uid, std::nullopt});
            keep(*at, {r.uid, r.file, text, plan_.book[*at]});
        }
    }

    // The book's entry `at` and its card are in step as `now` says.
    void keep(std::size_t at, SyncRecord now) { recordOf_[at] = std::move(now); }

    // The card the folder holds (`now.card`, read as `was`) changed where
    // the book's entry differs from it, and nowhere else.
    void rewrite(std::size_t at, const SyncRecord& now, const Entry& was, std::optional<SyncRecord> previous)
    {
        const Entry& e = plan_.book[at];
        // A value the card says in its own form ("+44 7700 900004", a name
        // the book holds only in a nearer form) is no change to write.
        Entry from = was;
        for (std::size_t k = 0; k < kEntryFields; ++k)
            if (rules_.same(k, was.fields[k], e.fields[k])) from.fields[k] = e.fields[k];
        const std::string text = patch_card(now.card, from, e, options_.rev, options_.import);
        plan_.changes.push_back({CardChange::Kind::Write, now.file, text, now.card, now.uid, std::move(previous)});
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
        order_cards(fresh);
        std::vector<CardFile> cards;
        EntryTable cardEntries;
        for (CardFile& c : fresh) {
            const CardReading read = card_entry(c.text, options_.import);
            if (!read.entry) {
                leftOut(c, read.problem);
                continue;
            }
            for (const std::string& n : read.notices) plan_.notices.push_back(c.file + ": " + n);
            cards.push_back(std::move(c));
            cardEntries.push_back(*read.entry);
        }
        std::vector<std::size_t> newEntries, cardIndex(cards.size());
        for (std::size_t i = 0; i < book.size(); ++i)
            if (!seen.from[i]) newEntries.push_back(i);
        for (std::size_t c = 0; c < cards.size(); ++c) cardIndex[c] = c;
        const auto uidOf = [](const CardFile& c) {
            const std::string uid = card_property(c.text, "UID");
            return uid.empty() ? c.file : uid;
        };
        const Pairing pairs = pair_people(book, newEntries, cardEntries, cardIndex, rules_);
        std::vector<bool> taken(cards.size(), false);
        for (std::size_t p = 0; p < newEntries.size(); ++p) {
            if (!pairs.partner[p]) continue;
            const std::size_t i = newEntries[p], c = *pairs.partner[p];
            taken[c] = true;
            const Entry mine = plan_.book[i];
            const Entry& theirs = cardEntries[c];
            const SyncRecord now{uidOf(cards[c]), cards[c].file, cards[c].text, mine};
            if (rules_.sameEntry(mine, theirs)) {
                keep(i, now); // one person written two ways: each side keeps its own
                continue;
            }
            const FieldMerge m = merge_pair(mine, theirs, rules_);
            plan_.book[i] = m.entry;
            if (!(m.entry == mine)) ++plan_.counts.toBookChanged;
            plan_.notices.push_back(mine.fields[kName] + ": in the book and in the folder (" + cards[c].file +
                                    "); taken as one contact" +
                                    (m.clashes.empty() ? std::string() : ", the folder's other values in the notes: " +
                                                                             join(m.clashes)));
            if (m.entry == theirs) {
                keep(i, {now.uid, now.file, now.card, m.entry});
            } else {
                ++plan_.counts.toFolderChanged;
                rewrite(i, now, theirs, std::nullopt);
            }
        }
        for (const Pairing::Apart& a : pairs.apart) {
            ++plan_.counts.apart;
            plan_.notices.push_back(book[a.a].fields[kName] + ": in the book and in the folder (" + cards[a.b].file +
                                    ") under one name with other values, so kept as two contacts: " +
                                    join(a.clashes));
        }
        for (std::size_t i : newEntries) {
            if (recordOf_[i]) continue;
            ++plan_.counts.toFolderAdded;
            const std::string uid = newUid(plan_.book[i]);
            const std::string file = newFile(uid);
            const std::string text = new_card(plan_.book[i], uid, options_.rev);
            plan_.changes.push_back({CardChange::Kind::Write, file, text, std::nullopt, uid, std::nullopt});
            recordOf_[i] = SyncRecord{uid, file, text, plan_.book[i]};
        }
        // A card of a person an entry holds already, whose values fit:
        // another card of one person is an entry of its own, since each
        // entry keeps one card in step (merging them would remove a card
        // from the server); the summary says why.
        std::optional<PeopleMatcher> people;
        for (std::size_t c = 0; c < cards.size(); ++c) {
            if (taken[c]) continue;
            if (!people) people.emplace(plan_.book, rules_, PeopleMatcher::Mode::ManyToOne);
            if (const PeopleMatcher::Match m = people->find(cardEntries[c]); m.row)
                plan_.notices.push_back(cardEntries[c].fields[kName] + ": a second card of a person the book holds (" +
                                        cards[c].file + "), so an entry of its own: each entry keeps one card in "
                                        "step; merge the two cards in the address book to have one");
        }
        for (std::size_t c = 0; c < cards.size(); ++c) {
            if (taken[c]) continue;
            ++plan_.counts.toBookAdded;
            plan_.book.push_back(cardEntries[c]);
            recordOf_.push_back(SyncRecord{uidOf(cards[c]), cards[c].file, cards[c].text, cardEntries[c]});
            removed_.push_back(false);
        }
    }

    std::string newUid(const Entry& e)
    {
        // The UID an export gives the entry, unless a card has it already:
        // then a number is added until one is free.
        std::string first = "urn:uuid:" + vcard_uids({e}).back();
        if (usedUids_.insert(first).second) return first;
        for (std::size_t n = 2;; ++n)
            if (std::string uid = first + "-" + std::to_string(n); usedUids_.insert(uid).second) return uid;
    }

    std::string newFile(const std::string& uid)
    {
        const std::string stem = uid.rfind("urn:uuid:", 0) == 0 ? uid.substr(9) : uid;
        for (std::size_t n = 1;; ++n) {
            std::string file = stem + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".vcf";
            if (usedFiles_.insert(file).second) return file;
        }
    }

    void finish(std::size_t given)
    {
        EntryTable book;
        for (std::size_t i = 0; i < plan_.book.size(); ++i) {
            if (removed_[i]) continue;
            if (recordOf_[i]) {
                plan_.statusRow.push_back(book.size());
                plan_.status.push_back(*recordOf_[i]);
            }
            book.push_back(plan_.book[i]);
            plan_.origin.push_back(i < given ? std::optional<std::size_t>(i) : std::nullopt);
        }
        plan_.book = std::move(book);
    }

    const std::vector<CardFile>& folder_;
    const std::vector<SyncRecord>& status_;
    const SyncOptions& options_;
    const MergeRules& rules_;
    SyncPlan plan_;
    std::vector<std::optional<SyncRecord>> recordOf_; // by the book's index
    std::vector<bool> removed_;                       // by the book's index
    std::vector<bool> claimed_;                       // by the folder's index
    std::set<std::string> usedUids_, usedFiles_;
};

} // namespace

SyncPlan plan_sync(const EntryTable& book, const std::vector<CardFile>& folder, const std::vector<SyncRecord>& status,
                   const SyncOptions& options)
{
    SyncPlan plan = Planner(book, folder, status, options).run(book);
    plan.bookChanged = plan.book.size() != book.size() ||
                       !std::equal(plan.book.begin(), plan.book.end(), book.begin());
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
    if (!status.vdirsyncerPair.empty()) j["vdirsyncer"] = status.vdirsyncerPair;
    if (status.split) j["split"] = true;
    if (!status.unstorable.empty()) j["unstorable"] = status.unstorable;
    if (status.allowLeftOut) j["allow-left-out"] = true;
    if (!status.unpushed.empty()) j["unpushed"] = status.unpushed;
    if (!status.moves.empty()) {
        j["moves"] = nlohmann::ordered_json::array();
        for (const SyncMove& m : status.moves) {
            nlohmann::ordered_json move;
            if (!m.uid.empty()) move["uid"] = m.uid;
            move["from"] = m.from + 1;
            move["to"] = m.to + 1;
            move["before"] = std::vector<std::string>(m.before.fields.begin(), m.before.fields.end());
            move["after"] = std::vector<std::string>(m.after.fields.begin(), m.after.fields.end());
            j["moves"].push_back(std::move(move));
        }
    }
    j["cards"] = nlohmann::ordered_json::array();
    for (const SyncRecord& r : status.records) {
        nlohmann::ordered_json card;
        card["uid"] = r.uid;
        card["file"] = r.file;
        if (is_valid_utf8(r.card)) card["card"] = r.card;
        else card["card_hex"] = hex(r.card);
        card["entry"] = std::vector<std::string>(r.entry.fields.begin(), r.entry.fields.end());
        if (r.book > 0) card["book"] = r.book + 1;
        j["cards"].push_back(std::move(card));
    }
    try {
        return j.dump(1) + "\n";
    } catch (const nlohmann::json::exception&) {
        throw ImportError("an entry or a card name holds text that is not UTF-8; the status was not written");
    }
}

SyncStatus read_status(std::string_view text)
{
    SyncStatus status;
    try {
        const auto j = nlohmann::json::parse(text);
        if (j.at("zarnu-sync").get<int>() != kStatusVersion)
            throw ImportError("the status file was written by another version of zarnu-book");
        status.folder = j.at("folder").get<std::string>();
        if (j.contains("vdirsyncer")) status.vdirsyncerPair = j.at("vdirsyncer").get<std::string>();
        status.split = j.value("split", false);
        status.unstorable = j.value("unstorable", std::string());
        if (!status.unstorable.empty() && status.unstorable != "skip" && status.unstorable != "replace")
            throw ImportError("the status file names an unknown way with unstorable characters");
        status.allowLeftOut = j.value("allow-left-out", false);
        if (j.contains("unpushed")) status.unpushed = j.at("unpushed").get<std::vector<std::string>>();
        const auto fieldsOf = [](const nlohmann::json& list) {
            const auto fields = list.get<std::vector<std::string>>();
            if (fields.size() != kEntryFields) throw ImportError("the status file holds an entry of the wrong size");
            Entry e;
            std::copy(fields.begin(), fields.end(), e.fields.begin());
            return e;
        };
        if (j.contains("moves"))
            for (const auto& move : j.at("moves")) {
                const auto from = move.at("from").get<std::size_t>(), to = move.at("to").get<std::size_t>();
                if (from < 1 || to < 1) throw ImportError("the status file names a book that is not one of the set");
                status.moves.push_back({from - 1, to - 1, fieldsOf(move.at("before")), fieldsOf(move.at("after")),
                                        move.value("uid", std::string())});
            }
        for (const auto& card : j.at("cards")) {
            SyncRecord r;
            r.uid = card.at("uid").get<std::string>();
            r.file = card.at("file").get<std::string>();
            r.card = card.contains("card_hex") ? unhex(card.at("card_hex").get<std::string>())
                                                : card.at("card").get<std::string>();
            const auto fields = card.at("entry").get<std::vector<std::string>>();
            if (fields.size() != kEntryFields) throw ImportError("the status file holds an entry of the wrong size");
            std::copy(fields.begin(), fields.end(), r.entry.fields.begin());
            if (card.contains("book")) {
                const auto n = card.at("book").get<std::size_t>();
                if (n < 2) throw ImportError("the status file names a book that is not one of a split book");
                r.book = n - 1;
            }
            status.records.push_back(std::move(r));
        }
    } catch (const nlohmann::json::exception& e) {
        throw ImportError(std::string("the status file cannot be read: ") + e.what());
    }
    return status;
}

std::vector<std::size_t> finish_moves(std::vector<EntryTable>& books, const std::vector<SyncMove>& moves)
{
    std::vector<std::size_t> changed;
    for (const SyncMove& m : moves) {
        if (m.from >= books.size() || m.to >= books.size() || m.from == m.to) continue;
        if (std::find(books[m.to].begin(), books[m.to].end(), m.after) == books[m.to].end()) continue;
        EntryTable& from = books[m.from];
        const auto it = std::find(from.begin(), from.end(), m.before);
        if (it == from.end()) continue; // the move was made
        from.erase(it);
        if (std::find(changed.begin(), changed.end(), m.from) == changed.end()) changed.push_back(m.from);
    }
    return changed;
}

std::vector<SyncRecord> status_after(const SyncPlan& plan, const std::vector<bool>& done)
{
    std::vector<SyncRecord> out = plan.status;
    for (std::size_t i = 0; i < plan.changes.size(); ++i) {
        if (done[i]) continue;
        const CardChange& c = plan.changes[i];
        const auto it = std::find_if(out.begin(), out.end(), [&](const SyncRecord& r) { return r.uid == c.uid; });
        if (it != out.end()) {
            if (c.previous) *it = *c.previous;
            else out.erase(it);
        } else if (c.previous) {
            out.push_back(*c.previous); // a removal not made: the card is still there
        }
    }
    return out;
}

} // namespace zarnu::contacts
