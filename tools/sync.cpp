// sync: a book and a folder of cards (a vdir) in step, both ways, with a
// status file beside the book.
#include <algorithm>
#include <ctime>
#include <list>
#include <iostream>
#include <optional>

#include "commands.hpp"
#include "contact_files.hpp"
#include "contacts/book_set.hpp"
#include "contacts/sync.hpp"
#include "core/packed.hpp"
#include "core/utf8.hpp"
#include "files.hpp"
#include "platform/file_io.hpp"
#include "platform/run_program.hpp"
#include "summary.hpp"

namespace zarnu::cli {

namespace {

namespace fs = std::filesystem;
using contacts::CardChange;
using contacts::set_book_name;

// A card with a photo or two is a few hundred KiB; none is this large.
constexpr std::size_t kMaxCard = std::size_t{16} * 1024 * 1024;

// How long vdirsyncer may take, unless --vdirsyncer-timeout says: well
// within the five minutes it waits itself on a server that does not answer,
// and far more than a sync of a phone's address book with a server takes.
constexpr long kVdirsyncerSeconds = 180;

// A run that would remove this many of the cards synced (or their entries)
// stops and asks: more than a tenth of them, at least this many, or this
// many whatever the share.
constexpr std::size_t kFewRemovals = 5;
constexpr std::size_t kManyRemovals = 50;

// The time of this run, as REV gives it: when the cards it writes changed.
std::string rev_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

bool is_card_file(const fs::directory_entry& entry)
{
    std::string ext = utf8_of(entry.path().extension());
    // Without the cast to unsigned char, a byte of a UTF-8 name above 127 could reach tolower as a
    // negative number, which is undefined.
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::error_code ec;
    // A name starting with "." is a temporary of vdirsyncer's or this tool's.
    return (ext == ".vcf" || ext == ".vcard") && utf8_of(entry.path().filename()).front() != '.' &&
           entry.is_regular_file(ec);
}

// The folder's cards, each read once for its name, REV, UID and digest and
// let go: the plan reads again the few it needs.
contacts::FolderCards read_folder(const std::string& folder)
{
    contacts::FolderCards cards([folder](const std::string& file) -> std::optional<std::string> {
        try {
            return read_file(folder + "/" + file, kMaxCard);
        } catch (const StoreError&) {
            return std::nullopt;
        }
    });
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs_path(folder), ec)) {
        if (!is_card_file(entry)) continue;
        const std::string file = utf8_of(entry.path().filename());
        std::string path = folder;
        path.append("/").append(file);
        try {
            cards.add(file, read_file(path, kMaxCard));
        } catch (const StoreError& e) {
            fail(path.append(": ").append(e.what()));
        }
    }
    if (ec) fail(folder + ": " + ec.message());
    return cards;
}

// Each change made only while its file is as the run read it; the others
// are said and left for the next run. A card's text is made as it is
// written, from the bytes its file holds then, one card at a time.
std::vector<contacts::ChangeMade> apply(const std::string& folder, const contacts::SyncPlan& plan,
                                        const contacts::SyncOptions& options, Readers readers)
{
    std::vector<contacts::ChangeMade> made(plan.changes.size());
    for (std::size_t i = 0; i < plan.changes.size(); ++i) {
        const CardChange& c = plan.changes[i];
        const std::string path = folder + "/" + c.file;
        const auto changed = [&] { std::cerr << path << ": changed while the sync ran; left for the next sync\n"; };
        try {
            std::optional<std::string> now;
            if (c.expect) {
                std::error_code ec;
                if (!fs::exists(fs_path(path), ec)) {
                    changed();
                    continue;
                }
                now = read_file(path, kMaxCard);
                if (!(contacts::card_digest(*now) == *c.expect)) {
                    changed();
                    continue;
                }
            }
            const std::optional<std::string> text = contacts::change_text(plan, c, now, options);
            if (c.kind == CardChange::Kind::Write && !text) {
                changed();
                continue;
            }
            made[i].done = change_file_if_unchanged(path, now, text, readers);
            if (!made[i].done) changed();
            else if (text) made[i].written = contacts::card_digest(*text);
        } catch (const StoreError& e) {
            std::cerr << path << ": " << e.what() << "; left for the next sync\n";
        }
    }
    return made;
}

// What the run was told, and what the status remembers of earlier runs.
struct Settings {
    std::string pair;
    bool split = false;
    bool allowLeftOut = false;
    bool allowRemovals = false;
    std::string unstorable; // "skip", "replace", or empty
    std::string password;
    std::chrono::seconds timeout{kVdirsyncerSeconds};
    std::vector<std::string> pushedNow; // cards an earlier run left that this run's pull took to the server
};

// vdirsyncer's own run of the pair, with its own configuration
// (VDIRSYNCER_CONFIG or its default file) and its own messages, within its
// time.
void run_vdirsyncer(const Settings& s, const std::string& book, bool pushing)
{
    const ProgramRun run = run_program({"vdirsyncer", "sync", "--", s.pair}, s.timeout);
    const std::string what = "\"vdirsyncer sync " + s.pair + "\"";
    if (!run.started)
        fail("vdirsyncer could not be run (" + run.problem + "); it is needed for --vdirsyncer" +
             (pushing ? std::string() : "; nothing was written"));
    if (run.exitCode == 0 && !run.timedOut) return;
    const std::string why = run.timedOut ? " did not finish within " + std::to_string(s.timeout.count()) +
                                               " seconds and was stopped (a server that does not answer?"
                                               " --vdirsyncer-timeout gives it longer)"
                                         : " failed (exit " + std::to_string(run.exitCode) + ")";
    if (pushing)
        fail(book + ": in step with its folder, but " + what + why +
             " while it took the changes to the server; the next sync takes them");
    fail(what + why + (run.timedOut ? "" : ", as it says above") + "; nothing was written");
}

struct Outcome {
    contacts::SyncCounts counts;
    std::vector<std::string> written; // cards written or removed in the folder
    std::string books; // a split address book's books and what each holds, for the summary
};

// The books of the address book, each entry placed by the set's planner;
// what cannot be placed refuses the run. `given`: the entries as the books
// held them, `bookOfRow` where each was.
struct Placement {
    std::vector<std::vector<std::uint32_t>> books; // each book's rows of the plan's book, in order
    std::vector<std::size_t> rowBook;              // by row of the plan's book
    std::vector<std::size_t> order;                // the books to write, in this order
    std::vector<contacts::SyncMove> moves;
};

Placement place(const std::string& book, const BookHeader& header, const contacts::SyncPlan& plan,
                const PackedEntries& given, const std::vector<std::size_t>& bookOfRow, std::size_t books, bool split)
{
    std::vector<contacts::SetEntry> entries;
    entries.reserve(plan.book.size());
    for (std::size_t r = 0; r < plan.book.size(); ++r) {
        contacts::SetEntry e;
        const Entry now = plan.book[r];
        e.chars = contacts::entry_chars(now);
        if (const auto from = plan.origin[r]) {
            const Entry was = given[*from];
            e.home = bookOfRow[*from];
            e.was = contacts::entry_chars(was);
            e.changed = !(was == now);
        }
        entries.push_back(e);
    }
    const contacts::SetRoom room{kMaxBookText, contacts::header_chars(header), split ? contacts::kSetMargin : 0, split,
                                 false};
    const contacts::SetPlan set = contacts::plan_set(entries, std::max<std::size_t>(books, 1), room);
    for (const std::size_t i : set.largerThanABook)
        fail(book + ": the contact \"" + plan.book[i].fields[0] + "\" alone takes " + std::to_string(entries[i].chars) +
             " characters, and a whole phone book holds " + book_room_text() +
             "; nothing was changed. Shorten it in the address book");
    if (!set.noRoom.empty()) {
        std::size_t total = room.header, fit = 0;
        for (const contacts::SetEntry& e : entries) {
            total += e.chars;
            if (total > kMaxBookText) break;
            ++fit;
        }
        fail(book + ": the book and the folder hold " + std::to_string(plan.book.size()) +
             " contacts between them, more than one phone book holds (" + book_room_text() + "): the first " +
             std::to_string(fit) + " fit; nothing was changed. --split keeps them in as many books as they need (" +
             set_book_name(book, 1) + ", ...)");
    }
    Placement out;
    out.books.resize(set.books);
    out.rowBook.assign(plan.book.size(), 0);
    for (std::size_t r = 0; r < plan.book.size(); ++r) {
        out.rowBook[r] = *set.book[r];
        out.books[*set.book[r]].push_back(static_cast<std::uint32_t>(r));
    }
    out.order = set.order;
    std::vector<std::optional<std::size_t>> recordOf(plan.book.size());
    for (std::size_t j = 0; j < plan.status.size(); ++j) recordOf[plan.statusRow[j]] = j;
    for (const std::size_t r : set.moved)
        out.moves.push_back({*entries[r].home, *set.book[r], given[*plan.origin[r]], plan.book[r],
                             recordOf[r] ? std::string(plan.status.uid(*recordOf[r])) : std::string()});
    return out;
}

// A run that would remove many cards or entries at once stops: an emptied
// or replaced book, a lost collection or the wrong folder is far likelier
// than the wish to delete a tenth of an address book.
void guard_removals(const std::string& book, const std::string& folder, const contacts::SyncPlan& plan,
                    std::size_t synced, const PackedEntries& given)
{
    const auto many = [&](std::size_t n) { return n > kManyRemovals || (n >= kFewRemovals && n * 10 > synced); };
    const auto names = [](const std::vector<std::string>& all) {
        std::string out;
        for (std::size_t i = 0; i < all.size() && i < 3; ++i) out += (i ? ", " : " (") + all[i];
        if (all.size() > 3) out += " and " + std::to_string(all.size() - 3) + " more";
        return out + ")";
    };
    const std::string again = ". Nothing was written. If they were removed on purpose, run the sync again with "
                              "--allow-removals";
    if (const std::size_t n = plan.counts.toFolderRemoved; many(n)) {
        std::vector<std::string> who;
        for (const CardChange& c : plan.changes)
            if (c.kind == CardChange::Kind::Remove && c.previous)
                who.push_back(plan.previous.entry(*c.previous).fields[0]);
        fail(book + ": this sync would remove " + std::to_string(n) + " of the " + std::to_string(synced) +
             " cards synced from " + folder + " (and so from the server and the phone)" + names(who) +
             ", since their entries are in no book of the address book" + again);
    }
    if (const std::size_t n = plan.counts.toBookRemoved; many(n)) {
        // The entries of the book given that the plan leaves out: their cards are gone.
        std::vector<bool> stays(given.size(), false);
        for (const auto& from : plan.origin)
            if (from) stays[*from] = true;
        std::vector<std::string> who;
        for (std::size_t i = 0; i < given.size(); ++i)
            if (!stays[i]) who.push_back(given[i].fields[0]);
        fail(book + ": this sync would remove " + std::to_string(n) + " of the " + std::to_string(synced) +
             " entries synced" + names(who) + ", since their cards are gone from " + folder + again);
    }
}

// The books of the set as the run reads them: their entries packed one
// after another, each book read and let go in turn.
struct GivenBooks {
    PackedEntries entries;
    std::vector<std::size_t> bookOfRow; // by row of `entries`
    std::vector<std::size_t> start;     // by book: its first row of `entries`
    std::vector<bool> finished;         // by book: a stopped run's move was finished in it
    std::size_t size() const { return start.size(); }
    std::size_t end(std::size_t k) const { return k + 1 < start.size() ? start[k + 1] : entries.size(); }
};

void add_book(GivenBooks& given, const EntryTable& entries)
{
    given.start.push_back(given.entries.size());
    for (const Entry& e : entries) {
        given.entries.push_back(e);
        given.bookOfRow.push_back(given.size() - 1);
    }
}

// A run that died between two book writes left its moving entries in
// both books: the status it wrote first says which to keep. Rare, so the
// books are unpacked for it.
void finish_stopped_moves(const std::string& book, GivenBooks& given, const std::vector<contacts::SyncMove>& moves)
{
    given.finished.assign(given.size(), false);
    if (moves.empty()) return;
    std::vector<EntryTable> parts(given.size());
    for (std::size_t k = 0; k < given.size(); ++k)
        for (std::size_t r = given.start[k]; r < given.end(k); ++r) parts[k].push_back(given.entries[r]);
    const std::vector<std::size_t> finished = contacts::finish_moves(parts, moves);
    if (finished.empty()) return;
    std::cerr << book << ": the last sync was stopped between two book writes; its " << moves.size()
              << " move(s) of entries between the books are finished now\n";
    GivenBooks out;
    for (const EntryTable& part : parts) add_book(out, part);
    out.finished.assign(out.size(), false);
    for (const std::size_t k : finished) out.finished[k] = true;
    given = std::move(out);
}

// Whether the plan leaves book `k` as it was read.
bool book_unchanged(const GivenBooks& given, std::size_t k, const std::vector<std::uint32_t>& rows,
                    const PackedEntries& plan)
{
    if (k >= given.size() || given.finished[k] || rows.size() != given.end(k) - given.start[k]) return false;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (plan.packed(rows[i]) != given.entries.packed(given.start[k] + i)) return false;
    return true;
}

// The records book by book, each in its book's order: as the next run
// reads them, so that a run with nothing to do finds the status as it left
// it.
contacts::StatusRecords by_book(contacts::StatusRecords records)
{
    bool sorted = true;
    for (std::size_t i = 1; sorted && i < records.size(); ++i) sorted = records.book(i - 1) <= records.book(i);
    if (sorted) return records;
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return records.book(x) < records.book(y); });
    contacts::StatusRecords out;
    for (const std::size_t i : order) out.push_back(records[i]);
    return out;
}

// The book and the folder merged, with the book (and with --split, each of
// its books) held throughout.
Outcome sync_held(const std::string& book, const std::string& folder, const Settings& s,
                  const contacts::SyncOptions& options)
{
    // The book stays held from its reading to its writing, so that another
    // sync, an import or the window program waits rather than lose a change.
    std::list<FileLock> held;
    const auto hold = [&](const std::string& path) {
        try {
            held.emplace_back(path);
        } catch (const StoreError& e) {
            fail(path + ": " + e.what());
        }
    };
    hold(book);
    GivenBooks given;
    BookHeader header;
    {
        ParsedBook read = read_book_with(book, s.password);
        header = read.header;
        add_book(given, read.entries);
    }
    std::error_code ec;
    for (std::size_t k = 1; s.split && fs::exists(fs_path(set_book_name(book, k)), ec); ++k) {
        hold(set_book_name(book, k));
        add_book(given, read_book_like(set_book_name(book, k), header).entries);
    }
    const std::size_t booksRead = given.size();

    const std::string statusFile = sync_status_path(book);
    const contacts::SyncStatus status = read_sync_status(statusFile);
    const std::string where = utf8_of(fs::weakly_canonical(fs::absolute(fs_path(folder), ec), ec));
    if (!status.folder.empty() && status.folder != where)
        fail(book + ": kept in step with " + status.folder + " (" + statusFile + "), not with " + where +
             "; to sync it with this folder instead, remove " + statusFile);
    if (!s.split)
        for (std::size_t j = 0; j < status.records.size(); ++j)
            if (status.records.book(j) > 0)
                fail(book + ": its address book is kept in several books (" +
                     set_book_name(book, status.records.book(j)) + "...); give --split");
    if (!fs::exists(fs_path(folder), ec)) {
        if (!status.records.empty())
            fail(folder + ": not there, though " + std::to_string(status.records.size()) +
                 " cards were synced with it; a folder that is gone is no reason to empty the book");
        fs::create_directories(fs_path(folder), ec);
    }
    if (!fs::is_directory(fs_path(folder), ec)) fail(folder + ": not a folder");
    // What a sync killed while it wrote a card left: never a card of its own.
    remove_stale_save_temporaries(folder);

    finish_stopped_moves(book, given, status.moves);
    const PackedEntries& entries = given.entries;
    std::optional<contacts::FolderCards> cards = read_folder(folder);
    // A whole side gone at once is far likelier a mistake (an unmounted
    // folder, the wrong book) than the wish to delete everything.
    if (!status.records.empty() && cards->size() == 0)
        fail(folder + ": holds no cards, though " + std::to_string(status.records.size()) +
             " were synced; nothing was changed. To empty the book, remove its entries in the window or remove " +
             statusFile + " and sync again");
    if (!status.records.empty() && entries.empty())
        fail(book + ": holds no entries, though " + std::to_string(status.records.size()) +
             " were synced; nothing was changed. To empty the folder, remove its cards or remove " + statusFile +
             " and sync again");

    contacts::SyncPlan plan = contacts::plan_sync(entries, *cards, status.records, options);
    cards.reset(); // the changes read their cards again as they make them
    if (!s.allowRemovals) guard_removals(book, folder, plan, status.records.size(), entries);
    const Placement placed = place(book, header, plan, entries, given.bookOfRow, booksRead, s.split);
    summarise(book, plan.notices);

    contacts::SyncStatus after;
    after.folder = where;
    after.vdirsyncerPair = s.pair;
    after.split = s.split;
    after.unstorable = s.unstorable;
    after.allowLeftOut = s.allowLeftOut;
    // What vdirsyncer took to the server before the merge is no longer owed.
    after.unpushed = status.unpushed;
    std::erase_if(after.unpushed, [&](const std::string& f) {
        return std::find(s.pushedNow.begin(), s.pushedNow.end(), f) != s.pushedNow.end();
    });
    // Entries that move between books are written down before any book:
    // a run that dies between the books leaves them in two, and the next
    // run keeps one.
    if (!placed.moves.empty()) {
        // Beside the moves a stopped run left, until this run is done.
        contacts::SyncStatus intent = status;
        intent.moves.insert(intent.moves.end(), placed.moves.begin(), placed.moves.end());
        write_sync_status(statusFile, intent, "nothing was written");
    }
    // A book nothing changed is not written; each is made whole only while
    // it is written.
    for (const std::size_t k : placed.order) {
        if (book_unchanged(given, k, placed.books[k], plan.book)) continue;
        EntryTable part;
        part.reserve(placed.books[k].size());
        for (const std::uint32_t r : placed.books[k]) part.push_back(plan.book[r]);
        write_book(set_book_name(book, k), header, part, folder);
    }
    for (std::size_t j = 0; j < plan.status.size(); ++j) plan.status.setBook(j, placed.rowBook[plan.statusRow[j]]);
    // A book with a password is its owner's alone, and so are its cards.
    const Readers readers = header.Password.empty() ? Readers::Anyone : Readers::OwnerOnly;
    const std::vector<contacts::ChangeMade> made = apply(folder, plan, options, readers);
    after.records = by_book(contacts::status_after(plan, made));
    plan.status = {};
    Outcome out{plan.counts, {}, {}};
    for (std::size_t i = 0; i < made.size(); ++i)
        if (made[i].done) out.written.push_back(plan.changes[i].file);
    if (!(after == status))
        write_sync_status(statusFile, after, "the next sync takes the changes made as new on both sides");
    if (s.split)
        for (std::size_t k = 0; k < placed.books.size(); ++k)
            out.books += (k ? ", " : "") + set_book_name(book, k) + " (" + std::to_string(placed.books[k].size()) + ")";
    return out;
}

// After a push that failed: the cards it owes the server, remembered, so
// that the next run's pull says it took them.
void remember_unpushed(const std::string& book, const std::vector<std::string>& written)
{
    std::optional<FileLock> held;
    try {
        held.emplace(book);
    } catch (const StoreError&) {
        return; // the next sync pushes them all the same; it cannot say so
    }
    contacts::SyncStatus status = read_sync_status(sync_status_path(book));
    for (const std::string& f : written)
        if (std::find(status.unpushed.begin(), status.unpushed.end(), f) == status.unpushed.end())
            status.unpushed.push_back(f);
    try {
        write_file_atomically(sync_status_path(book), contacts::status_text(status), default_write_sink(),
                              Readers::OwnerOnly);
    } catch (const std::exception&) {
    }
}

std::string listed(const std::vector<std::string>& files)
{
    std::string out;
    for (std::size_t i = 0; i < files.size() && i < 5; ++i) out += (i ? ", " : "") + files[i];
    if (files.size() > 5) out += " and " + std::to_string(files.size() - 5) + " more";
    return out;
}

Exit sync(const Args& a)
{
    if (a.positional.size() != 2) usage_error("sync takes a book and a folder");
    const std::string& book = a.positional[0];
    const std::string& folder = a.positional[1];
    if (book == "-" || folder == "-") usage_error("sync reads and writes files: \"-\" is none");
    if (a.has("--skip-unstorable") && a.has("--replace-unstorable"))
        usage_error("give --skip-unstorable or --replace-unstorable, not both");
    Settings s;
    if (const auto t = a.value("--vdirsyncer-timeout")) {
        long seconds = 0;
        try {
            std::size_t used = 0;
            seconds = std::stol(*t, &used);
            if (used != t->size()) seconds = 0;
        } catch (const std::exception&) {
        }
        if (seconds <= 0 || seconds > 86400L)
            usage_error("--vdirsyncer-timeout takes a number of seconds (1 to 86400)");
        s.timeout = std::chrono::seconds(seconds);
    }
    // What an earlier run was told holds for this one: a split address
    // book, the way with unstorable characters, and the pair.
    // Its settings alone are kept: the run reads its records again.
    contacts::SyncStatus remembered = read_sync_status(sync_status_path(book));
    remembered.records = {};
    s.split = a.has("--split") || remembered.split;
    s.unstorable = a.has("--skip-unstorable")      ? "skip"
                   : a.has("--replace-unstorable") ? "replace"
                                                   : remembered.unstorable;
    s.allowLeftOut = a.has("--allow-left-out") || remembered.allowLeftOut;
    s.allowRemovals = a.has("--allow-removals");
    contacts::SyncOptions options;
    if (s.unstorable == "skip") options.import.unstorable = contacts::ImportOptions::Unstorable::Skip;
    if (s.unstorable == "replace") options.import.unstorable = contacts::ImportOptions::Unstorable::Replace;
    options.rules = merge_rules(a, "the address book");
    options.rev = rev_now();

    // The pair given, else the one the status remembers. It pulls the
    // server's changes into the folder before the merge and pushes the
    // merge's after: a card rewritten without the server's latest change
    // would be a conflict for vdirsyncer.
    s.pair = a.value("--vdirsyncer").value_or("");
    if (a.has("--vdirsyncer") && (s.pair.empty() || s.pair[0] == '-'))
        usage_error("--vdirsyncer takes the name of a pair in vdirsyncer's configuration");
    if (s.pair.empty()) s.pair = remembered.vdirsyncerPair;
    // The password first: a wrong one stops the run before vdirsyncer does
    // anything.
    s.password = book_password(book, a.has("--password-stdin"));
    if (!s.pair.empty()) {
        run_vdirsyncer(s, book, false);
        s.pushedNow = remembered.unpushed; // vdirsyncer's sync is both ways: the pull took them
    }
    const Outcome o = sync_held(book, folder, s, options);
    if (!s.pair.empty() && !o.written.empty()) {
        try {
            run_vdirsyncer(s, book, true);
        } catch (const Failure&) {
            remember_unpushed(book, o.written);
            throw;
        }
    }

    const contacts::SyncCounts& n = o.counts;
    const std::string unpulled =
        s.pair.empty() ? " (without --vdirsyncer PAIR: where vdirsyncer keeps the folder in step with a server, run "
                         "vdirsyncer sync first, or give the pair once)"
                       : "";
    const std::string pushed = s.pushedNow.empty() ? std::string()
                                                   : "; vdirsyncer took to the server the " +
                                                         std::to_string(s.pushedNow.size()) +
                                                         " card(s) the last sync could not push (" +
                                                         listed(s.pushedNow) + ")";
    if (n == contacts::SyncCounts{}) {
        std::cerr << "Synced " << book << " with " << folder << ": nothing to do" << pushed << unpulled << ".\n";
        if (!o.books.empty()) std::cerr << "Kept in " << o.books << ".\n";
        return Exit::Ok;
    }
    std::cerr << "Synced " << book << " with " << folder << ": to the folder " << n.toFolderAdded << " new, "
              << n.toFolderChanged << " changed, " << n.toFolderRemoved << " removed; to the book " << n.toBookAdded
              << " new, " << n.toBookChanged << " changed, " << n.toBookRemoved << " removed";
    if (n.both) std::cerr << "; " << n.both << " changed on both sides (both kept)";
    if (n.kept) std::cerr << "; " << n.kept << " kept (removed on one side, changed on the other)";
    if (n.apart) std::cerr << "; " << n.apart << " kept as two contacts (one name, other values)";
    if (n.leftOut) std::cerr << "; " << n.leftOut << " cards left out (named above)";
    if (!o.books.empty()) std::cerr << "; kept in " << o.books;
    std::cerr << pushed << unpulled << ".\n";
    if (n.leftOut && !s.allowLeftOut)
        throw Failure{Exit::LeftOut,
                      book + ": " + std::to_string(n.leftOut) +
                          " card(s) left out, as they are in the folder (named above): --replace-unstorable or "
                          "--skip-unstorable takes those with characters a book cannot store; --allow-left-out "
                          "leaves them without failing the sync"};
    return Exit::Ok;
}

constexpr OptionHelp kOptions[] = {
    kPasswordOption,
    {"--vdirsyncer", "PAIR", "run \"vdirsyncer sync PAIR\" before the merge and after it, so that the folder holds the server's latest cards; remembered for later runs"},
    {"--vdirsyncer-timeout", "SECONDS", "how long vdirsyncer may take before it is stopped and the run fails (180 unless given)"},
    {"--region", "CC", "where phone numbers without a country code are from (GB, DE, US; else the user's locale's), so that +44 7700 900004 and 07700 900004 are one number"},
    {"--split", "", "keep an address book larger than one phone book in as many books as it needs: BOOK.qdl, BOOK-2.qdl, ... (one book holds about 110 to 220 contacts; a tenth of each is left free for the window's edits); remembered"},
    {"--skip-unstorable", "", "leave out a card's values with characters a phone book cannot store; remembered"},
    {"--replace-unstorable", "", "write such values in their nearest Windows-1252 form; remembered"},
    {"--allow-left-out", "", "cards the book cannot take are left as they are without failing the run (else exit 5); remembered"},
    {"--allow-removals", "", "let this run remove more than a tenth of the cards or entries synced (at least 5), or more than 50"}};

} // namespace

const Command sync_command{
    "sync", "sync BOOK.qdl FOLDER [OPTIONS]",
    "Keeps a phone book and a folder of cards (one vCard a file, as vdirsyncer and\n"
    "khard keep them) in step, both ways: what was added, changed or removed on\n"
    "one side since the last sync goes to the other. A card keeps its UID, its\n"
    "file and every line the book did not change. An entry changed on both sides\n"
    "takes each side's changes field by field; where both changed one field, the\n"
    "book's value stays and the folder's goes to the notes. One removed on one\n"
    "side and changed on the other is kept. A run that would remove many cards or\n"
    "entries at once stops and asks (--allow-removals). BOOK.qdl.sync, beside the\n"
    "book, records each card as last synced, the vdirsyncer pair and the options\n"
    "to remember. Exit 5: the sync was made, but cards were left out.",
    kOptions, sync};

} // namespace zarnu::cli
