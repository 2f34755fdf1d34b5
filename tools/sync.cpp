// sync: a book and a folder of cards (a vdir) in step, both ways, with a
// status file beside the book.
#include <algorithm>
#include <ctime>
#include <list>
#include <iostream>
#include <optional>

#include "commands.hpp"
#include "contact_files.hpp"
#include "contacts/sync.hpp"
#include "core/utf8.hpp"
#include "files.hpp"
#include "platform/file_io.hpp"
#include "platform/run_program.hpp"

namespace zarnu::cli {

namespace {

namespace fs = std::filesystem;
using contacts::CardChange;
using contacts::CardFile;

// A card with a photo or two is a few hundred KiB; none is this large.
constexpr std::size_t kMaxCard = std::size_t{16} * 1024 * 1024;

std::string status_path(const std::string& book) { return book + ".sync"; }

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
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::error_code ec;
    // A name starting with "." is a temporary of vdirsyncer's or this tool's.
    return (ext == ".vcf" || ext == ".vcard") && utf8_of(entry.path().filename()).front() != '.' &&
           entry.is_regular_file(ec);
}

std::vector<CardFile> read_folder(const std::string& folder)
{
    std::vector<CardFile> cards;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs_path(folder), ec)) {
        if (!is_card_file(entry)) continue;
        const std::string file = utf8_of(entry.path().filename());
        try {
            cards.push_back({file, read_file(utf8_of(entry.path()), kMaxCard)});
        } catch (const StoreError& e) {
            fail(utf8_of(entry.path()) + ": " + e.what());
        }
    }
    if (ec) fail(folder + ": " + ec.message());
    return cards;
}

contacts::SyncStatus read_status_file(const std::string& path)
{
    std::error_code ec;
    if (!fs::exists(fs_path(path), ec)) return {};
    try {
        return contacts::read_status(read_file(path, std::size_t{256} * 1024 * 1024));
    } catch (const StoreError& e) {
        fail(path + ": " + e.what());
    } catch (const contacts::ImportError& e) {
        fail(path + ": " + e.what());
    }
}

// Each change made only while its file is as the run read it; the others
// are said and left for the next run.
std::vector<bool> apply(const std::string& folder, const std::vector<CardChange>& changes, Readers readers)
{
    std::vector<bool> done(changes.size(), false);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const CardChange& c = changes[i];
        const std::string path = folder + "/" + c.file;
        try {
            const auto text = c.kind == CardChange::Kind::Write ? std::optional<std::string>(c.text) : std::nullopt;
            done[i] = change_file_if_unchanged(path, c.expect, text, readers);
            if (!done[i]) std::cerr << path << ": changed while the sync ran; left for the next sync\n";
        } catch (const StoreError& e) {
            std::cerr << path << ": " << e.what() << "; left for the next sync\n";
        }
    }
    return done;
}

void summarise(const std::string& book, const std::vector<std::string>& lines)
{
    constexpr std::size_t kShown = 50;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) std::cerr << book << ": " << lines[i] << "\n";
    if (lines.size() > kShown) std::cerr << book << ": ... and " << lines.size() - kShown << " more lines like these\n";
}

// vdirsyncer's own run of the pair, with its own configuration
// (VDIRSYNCER_CONFIG or its default file) and its own messages.
void run_vdirsyncer(const std::string& pair, const std::string& book, bool pushing)
{
    const ProgramRun run = run_program({"vdirsyncer", "sync", "--", pair});
    if (!run.started)
        fail("vdirsyncer could not be run (" + run.problem + "); it is needed for --vdirsyncer" +
             (pushing ? std::string() : "; nothing was written"));
    if (run.exitCode == 0) return;
    if (pushing)
        fail(book + ": in step with its folder, but \"vdirsyncer sync " + pair + "\" failed (exit " +
             std::to_string(run.exitCode) + ") while it took the changes to the server; the next sync takes them");
    fail("\"vdirsyncer sync " + pair + "\" failed (exit " + std::to_string(run.exitCode) +
         "), as it says above; nothing was written");
}

struct Outcome {
    contacts::SyncCounts counts;
    bool folderChanged = false;
    std::string books; // a split address book's books and what each holds, for the summary
};

// The entries of an address book kept in several books, each entry placed:
// one already in a book stays there, a new one goes to the first book with
// room, a book that edits overfilled gives its last entries to the others.
// Without `split` there is one book, and entries that do not fit refuse
// the run, saying how many do.
std::vector<EntryTable> place(const std::string& book, const BookHeader& header, const contacts::SyncPlan& plan,
                              const std::vector<std::size_t>& bookOfRow, std::size_t books, bool split,
                              std::vector<std::size_t>& rowBook)
{
    const std::size_t headerChars = char_count(header_text(header));
    const auto chars = [&](const Entry& e) { return char_count(book_text(header, {e})) - headerChars; };
    std::vector<std::vector<std::size_t>> rows(std::max<std::size_t>(books, 1));
    std::vector<std::size_t> used(rows.size(), headerChars);
    std::vector<std::size_t> homeless;
    for (std::size_t r = 0; r < plan.book.size(); ++r) {
        if (!plan.origin[r]) {
            homeless.push_back(r);
            continue;
        }
        const std::size_t k = bookOfRow[*plan.origin[r]];
        rows[k].push_back(r);
        used[k] += chars(plan.book[r]);
    }
    for (std::size_t k = 0; k < rows.size(); ++k)
        while (split && used[k] > kMaxBookText && rows[k].size() > 1) {
            used[k] -= chars(plan.book[rows[k].back()]);
            homeless.insert(homeless.begin(), rows[k].back());
            rows[k].pop_back();
        }
    for (const std::size_t r : homeless) {
        const std::size_t c = chars(plan.book[r]);
        if (headerChars + c > kMaxBookText)
            fail(book + ": the contact \"" + plan.book[r].fields[0] + "\" alone takes " + std::to_string(c) +
                 " characters, and a whole phone book holds " + book_room_text() +
                 "; nothing was changed. Shorten it in the address book");
        std::size_t k = 0;
        while (k < rows.size() && used[k] + c > kMaxBookText) ++k;
        if (k == rows.size() && split) {
            rows.emplace_back();
            used.push_back(headerChars);
        }
        if (k == rows.size()) k = 0; // refused below
        rows[k].push_back(r);
        used[k] += c;
    }
    if (!split && used[0] > kMaxBookText) {
        std::size_t total = headerChars, fit = 0;
        for (const Entry& e : plan.book) {
            total += chars(e);
            if (total > kMaxBookText) break;
            ++fit;
        }
        fail(book + ": the book and the folder hold " + std::to_string(plan.book.size()) +
             " contacts between them, more than one phone book holds (" + book_room_text() + "): the first " +
             std::to_string(fit) + " fit; nothing was changed. --split keeps them in as many books as they need (" +
             split_book_name(book, 1) + ", ...)");
    }
    rowBook.assign(plan.book.size(), 0);
    std::vector<EntryTable> out(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        std::sort(rows[k].begin(), rows[k].end()); // each book in the plan's order
        for (const std::size_t r : rows[k]) {
            out[k].push_back(plan.book[r]);
            rowBook[r] = k;
        }
    }
    return out;
}

// The book and the folder merged, with the book (and with --split, each of
// its books) held throughout.
Outcome sync_held(const Args& a, const std::string& book, const std::string& folder, const std::string& pair,
                  const contacts::SyncOptions& options)
{
    const bool split = a.has("--split");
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
    const ParsedBook read = read_book(book, a.has("--password-stdin"));
    std::vector<std::string> paths{book};
    std::vector<EntryTable> parts{read.entries};
    std::error_code ec;
    for (std::size_t k = 1; split && fs::exists(fs_path(split_book_name(book, k)), ec); ++k) {
        paths.push_back(split_book_name(book, k));
        hold(paths.back());
        parts.push_back(read_book_like(paths.back(), read.header).entries);
    }

    const std::string statusFile = status_path(book);
    const contacts::SyncStatus status = read_status_file(statusFile);
    const std::string where = utf8_of(fs::weakly_canonical(fs::absolute(fs_path(folder), ec), ec));
    if (!status.folder.empty() && status.folder != where)
        fail(book + ": kept in step with " + status.folder + " (" + statusFile + "), not with " + where +
             "; to sync it with this folder instead, remove " + statusFile);
    if (!split)
        for (const contacts::SyncRecord& r : status.records)
            if (r.book > 0)
                fail(book + ": its address book is kept in several books (" + split_book_name(book, r.book) +
                     "...); give --split");
    if (!fs::exists(fs_path(folder), ec)) {
        if (!status.records.empty())
            fail(folder + ": not there, though " + std::to_string(status.records.size()) +
                 " cards were synced with it; a folder that is gone is no reason to empty the book");
        fs::create_directories(fs_path(folder), ec);
    }
    if (!fs::is_directory(fs_path(folder), ec)) fail(folder + ": not a folder");
    // What a sync killed while it wrote a card left: never a card of its own.
    remove_stale_save_temporaries(folder);

    EntryTable entries;
    std::vector<std::size_t> bookOfRow;
    for (std::size_t k = 0; k < parts.size(); ++k)
        for (const Entry& e : parts[k]) {
            entries.push_back(e);
            bookOfRow.push_back(k);
        }
    const std::vector<CardFile> cards = read_folder(folder);
    // A whole side gone at once is far likelier a mistake (an unmounted
    // folder, the wrong book) than the wish to delete everything.
    if (!status.records.empty() && cards.empty())
        fail(folder + ": holds no cards, though " + std::to_string(status.records.size()) +
             " were synced; nothing was changed. To empty the book, remove its entries in the window or remove " +
             statusFile + " and sync again");
    if (!status.records.empty() && entries.empty())
        fail(book + ": holds no entries, though " + std::to_string(status.records.size()) +
             " were synced; nothing was changed. To empty the folder, remove its cards or remove " + statusFile +
             " and sync again");

    contacts::SyncPlan plan = contacts::plan_sync(entries, cards, status.records, options);
    std::vector<std::size_t> rowBook;
    const std::vector<EntryTable> books =
        place(book, read.header, plan, bookOfRow, parts.size(), split, rowBook);
    summarise(book, plan.notices);
    // Books that take entries in are written before the books that give
    // them up: a write that fails between them leaves an entry in two
    // books, never in none.
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < books.size(); ++k)
        if (k >= parts.size() || books[k] != parts[k]) order.push_back(k); // a book nothing changed is not written
    const auto gains = [&](std::size_t k) {
        for (std::size_t r = 0; r < plan.book.size(); ++r)
            if (rowBook[r] == k && (!plan.origin[r] || bookOfRow[*plan.origin[r]] != k)) return true;
        return false;
    };
    std::stable_partition(order.begin(), order.end(), gains);
    for (const std::size_t k : order) write_book(split_book_name(book, k), read.header, books[k], folder);
    for (std::size_t j = 0; j < plan.status.size(); ++j) plan.status[j].book = rowBook[plan.statusRow[j]];
    // A book with a password is its owner's alone, and so are its cards.
    const Readers readers = read.header.Password.empty() ? Readers::Anyone : Readers::OwnerOnly;
    const std::vector<bool> done = apply(folder, plan.changes, readers);
    const contacts::SyncStatus after{where, contacts::status_after(plan, done), pair};
    if (after.records != status.records || after.folder != status.folder ||
        after.vdirsyncerPair != status.vdirsyncerPair) {
        try {
            // What the status holds is the book's entries in the clear.
            write_file_atomically(statusFile, contacts::status_text(after), default_write_sink(), Readers::OwnerOnly);
        } catch (const StoreError& e) {
            fail(statusFile + ": " + e.what() + "; the next sync takes the changes made as new on both sides");
        } catch (const contacts::ImportError& e) {
            fail(statusFile + ": " + e.what());
        }
    }
    Outcome out{plan.counts, false, {}};
    for (const bool d : done) out.folderChanged = out.folderChanged || d;
    if (split)
        for (std::size_t k = 0; k < books.size(); ++k)
            out.books += (k ? ", " : "") + split_book_name(book, k) + " (" + std::to_string(books[k].size()) + ")";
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
    contacts::SyncOptions options;
    if (a.has("--skip-unstorable")) options.import.unstorable = contacts::ImportOptions::Unstorable::Skip;
    if (a.has("--replace-unstorable")) options.import.unstorable = contacts::ImportOptions::Unstorable::Replace;
    options.rules = merge_rules(a, "the address book");
    options.rev = rev_now();

    // The pair given, else the one the status remembers. It pulls the
    // server's changes into the folder before the merge and pushes the
    // merge's after: a card rewritten without the server's latest change
    // would be a conflict for vdirsyncer.
    std::string pair = a.value("--vdirsyncer").value_or("");
    if (a.has("--vdirsyncer") && (pair.empty() || pair[0] == '-'))
        usage_error("--vdirsyncer takes the name of a pair in vdirsyncer's configuration");
    if (pair.empty()) pair = read_status_file(status_path(book)).vdirsyncerPair;
    if (!pair.empty()) run_vdirsyncer(pair, book, false);
    const Outcome o = sync_held(a, book, folder, pair, options);
    if (!pair.empty() && o.folderChanged) run_vdirsyncer(pair, book, true);

    const contacts::SyncCounts& n = o.counts;
    const std::string unpulled =
        pair.empty() ? " (without --vdirsyncer PAIR: where vdirsyncer keeps the folder in step with a server, run "
                       "vdirsyncer sync first, or give the pair once)"
                     : "";
    if (n == contacts::SyncCounts{}) {
        std::cerr << "Synced " << book << " with " << folder << ": nothing to do" << unpulled << ".\n";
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
    std::cerr << unpulled << ".\n";
    return Exit::Ok;
}

constexpr OptionHelp kOptions[] = {
    kPasswordOption,
    {"--vdirsyncer", "PAIR", "run \"vdirsyncer sync PAIR\" before the merge and after it, so that the folder holds the server's latest cards; remembered for later runs"},
    {"--region", "CC", "where phone numbers without a country code are from (GB, DE, US; else the user's locale's), so that +44 7700 900004 and 07700 900004 are one number"},
    {"--split", "", "keep an address book larger than one phone book in as many books as it needs: BOOK.qdl, BOOK-2.qdl, ... (one book holds about 110 to 220 contacts)"},
    {"--skip-unstorable", "", "leave out a card's values with characters a phone book cannot store"},
    {"--replace-unstorable", "", "write such values in their nearest Windows-1252 form"}};

} // namespace

const Command sync_command{
    "sync", "sync BOOK.qdl FOLDER [OPTIONS]",
    "Keeps a phone book and a folder of cards (one vCard a file, as vdirsyncer and\n"
    "khard keep them) in step, both ways: what was added, changed or removed on\n"
    "one side since the last sync goes to the other. A card keeps its UID, its\n"
    "file and every line the book did not change. An entry changed on both sides\n"
    "takes each side's changes field by field; where both changed one field, the\n"
    "book's value stays and the folder's goes to the notes. One removed on one\n"
    "side and changed on the other is kept. BOOK.qdl.sync, beside the book,\n"
    "records each card as last synced, and the vdirsyncer pair.",
    kOptions, sync};

} // namespace zarnu::cli
