// Books and folders of cards made from the bytes, their values drawn from a
// small pool so that names and numbers meet as one person's do (the same
// name in another case, one number written two ways, a field unset two
// ways), then edited on each side, through the merge and through syncs:
// - merge_entries never loses a value that either side added, and when the
//   other side changed nothing it gives this side's book back as it was;
// - a sync, edits on both sides, a second sync: every value the book added
//   is still in the book, and a third sync has nothing to do.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

#include "contacts/export.hpp"
#include "contacts/phone.hpp"
#include "contacts/sync.hpp"
#include "core/book.hpp"
#include "core/merge.hpp"

namespace {

using namespace zarnu;

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    bool done() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

constexpr std::string_view kNames[] = {"Ann Smith", "ann  smith", "Bob Jones", "Bob", "Zo\xeb \xdcnal", "Cy"};
constexpr std::string_view kValues[] = {
    "",           kNoneEntered,   "01632 960001",    "+44 1632 960001", "01632960001", "07700 900002",
    "a@example.org", "A@Example.org", "line one\nline two", "x;y,z\\n", "From the address book: Home Phone 1",
    " padded ",   "07700 900003"};

void print(const char* what, const EntryTable& t)
{
    std::cerr << what << ":\n";
    for (const Entry& e : t) {
        std::cerr << " ";
        for (const std::string& f : e.fields) std::cerr << " [" << f << "]";
        std::cerr << "\n";
    }
}

// What broke, with the tables that broke it, for the one who reads the crash.
[[noreturn]] void broken(const std::string& what, std::initializer_list<std::pair<const char*, const EntryTable*>> tables)
{
    std::cerr << "merge_sync_fuzz: " << what << "\n";
    for (const auto& [name, t] : tables) print(name, *t);
    __builtin_trap();
}

std::string value(Bytes& in)
{
    const std::uint8_t b = in.next();
    if (b < 2 * std::size(kValues)) return std::string(kValues[b % std::size(kValues)]);
    // A short value of its own: printable, never the separator.
    std::string out;
    for (std::size_t n = b % 7; n > 0; --n) {
        const char c = static_cast<char>(' ' + in.next() % 94);
        out += c == '~' ? '-' : c;
    }
    return out;
}

Entry entry(Bytes& in)
{
    Entry e;
    e.fields[0] = std::string(kNames[in.next() % std::size(kNames)]);
    const std::uint8_t set = in.next(); // which fields hold something
    for (std::size_t k = 1; k < kEntryFields; ++k) e.fields[k] = (set >> (k % 8)) & 1 ? value(in) : kNoneEntered;
    return e;
}

EntryTable table(Bytes& in, std::size_t most)
{
    EntryTable t;
    for (std::size_t n = in.next() % (most + 1); n > 0 && !in.done(); --n) t.push_back(entry(in));
    return t;
}

// What a side does to what it last saw: a field changed, an entry removed
// or renamed, one added.
EntryTable edited(EntryTable t, Bytes& in)
{
    for (std::size_t n = in.next() % 5; n > 0 && !in.done(); --n) {
        const std::uint8_t op = in.next();
        const std::size_t at = t.empty() ? 0 : in.next() % t.size();
        switch (op % 4) {
        case 0: t.push_back(entry(in)); break;
        case 1:
            if (!t.empty()) t.erase(t.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        case 2:
            if (!t.empty()) t[at].fields[1 + in.next() % (kEntryFields - 1)] = value(in);
            break;
        default:
            if (!t.empty()) t[at].fields[0] = std::string(kNames[in.next() % std::size(kNames)]);
        }
    }
    return t;
}

// Whether `v` is still in `t`: in some entry's field (the merge takes one
// value in two fields as one, wherever it stands), or in its notes.
bool kept(const EntryTable& t, std::size_t field, const std::string& v, const MergeRules& rules)
{
    for (const Entry& e : t)
        for (std::size_t k = 1; k < kEntryFields; ++k)
            if (rules.same(field, e.fields[k], v) || (k == kEntryFields - 1 && e.fields[k].find(v) != std::string::npos))
                return true;
    return false;
}

// A value that `side` put in a field where no entry of `base` held it,
// missing from `result`; empty when none is. (A value the base held may go:
// the other side may have removed it.)
std::string lostValue(const EntryTable& base, const EntryTable& side, const EntryTable& result,
                      const MergeRules& rules = {})
{
    for (const Entry& e : side)
        for (std::size_t k = 1; k < kEntryFields; ++k) {
            const std::string& v = e.fields[k];
            if (is_unset(v) || kept(base, k, v, rules)) continue;
            if (!kept(result, k, v, rules)) return v + " of " + e.fields[0];
        }
    return {};
}

void fuzzMerge(Bytes& in)
{
    const EntryTable base = table(in, 6);
    const EntryTable ours = edited(base, in);
    const EntryTable theirs = edited(base, in);
    const MergeOutcome m = merge_entries(base, ours, theirs);
    if (m.fromOurs.size() != m.entries.size()) broken("fromOurs does not match", {});
    for (const EntryTable* side : {&ours, &theirs}) {
        const std::string lost = lostValue(base, *side, m.entries);
        if (!lost.empty())
            broken("the merge lost " + lost, {{"base", &base}, {"ours", &ours}, {"theirs", &theirs}, {"result", &m.entries}});
    }
    const MergeOutcome quiet = merge_entries(base, ours, base);
    if (quiet.entries != ours || quiet.any())
        broken("theirs unchanged, yet the merge changed ours", {{"base", &base}, {"ours", &ours}, {"result", &quiet.entries}});
}

struct World {
    EntryTable book;
    std::map<std::string, std::string> folder;
    contacts::StatusRecords status;
    contacts::SyncOptions options;

    contacts::SyncPlan sync()
    {
        std::vector<contacts::CardFile> cards;
        for (const auto& [file, text] : folder) cards.push_back({file, text});
        contacts::SyncPlan plan = contacts::plan_sync(book, cards, status, options);
        status = contacts::make_changes(plan, folder, options);
        book = plan.book.table();
        return plan;
    }
};

// What a phone does to the folder: a card rewritten from an edited entry
// (its UID kept), one removed, one added, or bytes of its own.
void editFolder(World& w, Bytes& in)
{
    for (std::size_t n = in.next() % 4; n > 0 && !in.done(); --n) {
        const std::uint8_t op = in.next();
        auto it = w.folder.begin();
        if (!w.folder.empty()) std::advance(it, in.next() % w.folder.size());
        switch (op % 4) {
        case 0: {
            if (it == w.folder.end()) break;
            EntryTable one{entry(in)};
            one = edited(one, in);
            const std::string uid = contacts::card_property(it->second, "UID");
            if (!one.empty()) it->second = contacts::to_vcard_card(one.front(), uid.empty() ? "u" : uid);
            break;
        }
        case 1:
            if (it != w.folder.end()) w.folder.erase(it);
            break;
        case 2: w.folder["new" + std::to_string(op) + ".vcf"] = contacts::to_vcard_card(entry(in), "n" + std::to_string(op)); break;
        default: {
            std::string text = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:";
            for (std::size_t m = in.next() % 40; m > 0; --m) text += static_cast<char>(in.next());
            w.folder["raw" + std::to_string(op) + ".vcf"] = text + "\r\nEND:VCARD\r\n";
        }
        }
    }
}

void fuzzSync(Bytes& in)
{
    World w;
    if (in.next() & 1) w.options.rules = contacts::contact_rules("GB", "the address book");
    w.book = table(in, 5);
    w.sync();
    const EntryTable synced = w.book;
    w.book = edited(w.book, in);
    const EntryTable edits = w.book;
    editFolder(w, in);
    w.sync();
    const std::string lost = lostValue(synced, edits, w.book, w.options.rules);
    if (!lost.empty()) broken("the sync lost " + lost, {{"synced", &synced}, {"edits", &edits}, {"book", &w.book}});
    const contacts::SyncPlan quiet = w.sync();
    if (!quiet.changes.empty() || quiet.bookChanged) {
        for (const auto& c : quiet.changes) std::cerr << "change " << c.file << "\n";
        const EntryTable after = quiet.book.table();
        broken("a third sync still changes things", {{"synced", &synced}, {"edits", &edits}, {"book", &w.book}, {"after", &after}});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    Bytes in(data + 1, size - 1);
    if (data[0] & 1) fuzzMerge(in);
    else fuzzSync(in);
    return 0;
}
