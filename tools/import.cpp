// import: address-book files into a new phone book or into one that exists.
#include <algorithm>
#include <iostream>
#include <list>
#include <optional>

#include "commands.hpp"
#include "contact_files.hpp"
#include "contacts/book_set.hpp"
#include "contacts/import.hpp"
#include "core/field_file.hpp"
#include "core/utf8.hpp"
#include "dates/date_time.hpp"
#include "files.hpp"
#include "summary.hpp"
#include "platform/file_io.hpp"
#include "terminal.hpp"

namespace zarnu::cli {

namespace {

using contacts::ImportOptions;

// Names are compared in lower case. UTF-8 and Windows-1252 have values of their own; another name
// is taken only when is_known_charset accepts it, and is then kept in o.charset in lower case. The
// last else differs by system only in its message, and usage_error does not return.
void take_encoding(std::string name, ImportOptions& o)
{
    // std::tolower is undefined for a negative value, which a plain char holding a non-ASCII byte
    // can be, hence the cast to unsigned char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "utf-8" || name == "utf8") o.encoding = ImportOptions::Encoding::Utf8;
    else if (name == "windows-1252" || name == "cp1252") o.encoding = ImportOptions::Encoding::Windows1252;
    else if (contacts::is_known_charset(name)) o.encoding = ImportOptions::Encoding::Named, o.charset = name;
#ifdef _WIN32
    else usage_error("--encoding: \"" + name + "\" is no character set known here (give a Windows or DOS code "
                     "page, as windows-1253 or cp850, or an ISO one, as iso-8859-7)");
#else
    else usage_error("--encoding: \"" + name + "\" is no character set known here (iconv -l lists them)");
#endif
}

// Splits the --columns list at its commas and checks each piece against the known names, exactly
// as typed: letter case counts and spaces are not trimmed. The first piece that is not known ends
// the command with the full list of names.
std::vector<std::string> columns_named(const std::string& list)
{
    const auto& known = contacts::csv_column_names();
    std::vector<std::string> columns;
    for (std::size_t from = 0;;) {
        // For "A,B" the first turn finds the comma at 1 and takes "A", then from is 2; the second
        // finds no comma, takes the rest, "B", and returns. In "A,,B" or after a last comma the
        // piece is empty and is looked up like the others.
        const auto comma = list.find(',', from);
        const std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            std::string message = "--columns: \"" + name + "\" is not a column name; the names are ";
            for (std::size_t k = 0; k < known.size(); ++k) message += (k ? ", " : "") + known[k];
            usage_error(message);
        }
        columns.push_back(name);
        if (comma == std::string::npos) return columns;
        from = comma + 1;
    }
}

// Turns the command line into the options that reading, laying out and merging share. The order
// matters: --format is read first, so that --columns and then --vdir can be tested against it.
ImportOptions import_options(const Args& a)
{
    ImportOptions o;
    if (const auto f = a.value("--format")) {
        const contacts::ImportFormat* format = contacts::import_format(*f);
        if (!format) usage_error("import --format must be " + contacts::import_format_list());
        o.format = format->format;
    }
    if (const auto e = a.value("--encoding")) take_encoding(*e, o);
    if (a.has("--skip-unstorable") && a.has("--replace-unstorable"))
        usage_error("give --skip-unstorable or --replace-unstorable, not both");
    if (a.has("--skip-unstorable")) o.unstorable = ImportOptions::Unstorable::Skip;
    if (a.has("--replace-unstorable")) o.unstorable = ImportOptions::Unstorable::Replace;
    if (const auto c = a.value("--columns")) {
        // A CSV file is the only input whose columns can be named, so --columns also settles the
        // format when none was given.
        if (o.format != ImportOptions::Format::Auto && o.format != ImportOptions::Format::Csv)
            usage_error("--columns is for CSV files");
        o.format = ImportOptions::Format::Csv;
        o.columns = columns_named(*c);
    }
    // --columns has set the format to Csv by now, so this one test turns away --vdir with
    // --columns as well as with a --format other than vCard.
    if (a.has("--vdir") && o.format != ImportOptions::Format::Auto && o.format != ImportOptions::Format::Vcard)
        usage_error("--vdir reads vCard files: give no --format csv, --format ldif or --columns");
    // merge_rules gets a name for where the contacts come from: the folder, the file, or these
    // words for "-". With --vdir there is no positional argument to take it from.
    std::string from = "standard input";
    if (const auto vdir = a.value("--vdir")) from = *vdir;
    else if (!a.positional.empty() && a.positional[0] != "-") from = a.positional[0];
    o.merge = merge_rules(a, from);
    return o;
}

// The header of a new book, from the command line.
BookHeader new_header(const Args& a)
{
    const auto [date, time] = system_date_time(); // as the window program writes them
    // import_contacts has already refused a new book without --name or --user, so both values are
    // there to be dereferenced.
    BookHeader header{*a.value("--name"), *a.value("--user"), "", date, time};
    // The command line's own words are a usage error, before the password is read.
    for (const char* option : {"--name", "--user"})
        if (!is_storable_field(*a.value(option)))
            usage_error(std::string(option) + " holds \"~\" or a character a phone book cannot store");
    // Without the option the password stays empty, which the rest of the tool takes as a book
    // without one: checked_password asks for nothing, and readers_of lets anyone read the file.
    if (a.has("--password-stdin")) header.Password = password_line();
    // Has to keep the order and number of header.fields(), because the loop below picks the name
    // by the field's index: index 2 is the password. A bad password ends with Exit::Failed, where
    // a bad --name or --user above ends with Exit::Usage.
    const char* headerNames[] = {"--name", "--user", "the password", "the date", "the time"};
    const auto hf = header.fields();
    for (std::size_t k = 0; k < hf.size(); ++k)
        if (!is_storable_field(hf[k]))
            fail(std::string(headerNames[k]) + " holds \"~\" or a character a phone book cannot store");
    return header;
}


// One contact that no book can hold, however empty.
struct LargerThanABook {
    // Empty for a contact without a name, which the refusal then says in words.
    std::string name;
    std::size_t chars;
};

// Another book would not help such a contact, so the message asks for it to be shortened, where
// overfull points to --split.
[[noreturn]] void refuse_larger_than_a_book(const std::string& in, const LargerThanABook& big)
{
    fail(in + ": the contact " + (big.name.empty() ? std::string("with no name") : "\"" + big.name + "\"") +
         " alone takes " + std::to_string(big.chars) + " characters, and a whole phone book holds " +
         book_room_text() + "; nothing was written. Shorten it in the file it came from");
}

// Lists the offending values first and then ends the command. Callers run it before their first
// write and before they print other notices, so the message's "nothing was written" holds.
void refuse_unstorable(const std::string& in, const contacts::ImportReport& report)
{
    summarise(in, report.unstorable, report.unstorableLeftOut);
    fail(in + ": " + std::to_string(report.unstorableCount()) +
         " value(s) hold characters a phone book cannot store (outside Windows-1252, \"~\", or \"\xC3\xBF\", whose "
         "code the book's cipher cannot shift); nothing was written. --skip-unstorable leaves them out, "
         "--replace-unstorable writes their nearest form");
}

// Nothing is written for nothing read: a file whose every contact was
// skipped (each name held characters a book cannot store, and
// --skip-unstorable left it out) makes no book and changes none.
void refuse_all_skipped(const std::string& in, const contacts::ImportReport& report,
                        const ContactSource::Said& fileNotices = {})
{
    // An input with no contacts at all passes, and so does one with a single contact kept: 10 read
    // and 9 skipped goes on, 10 read and 10 skipped is refused.
    if (report.contactsRead == 0 || report.skipped < report.contactsRead) return;
    summarise(in, fileNotices.lines, fileNotices.leftOut);
    summarise(in, report.notices, report.noticesLeftOut);
    fail(in + ": every one of its " + std::to_string(report.contactsRead) +
         " contacts was skipped, as said above; nothing was written");
}

// A book the import may write: replaced only with --force, and never one a
// sync keeps in step with a folder.
void check_book_output(const Args& a, const std::string& path, const std::string& in)
{
    // This settles --force and the file being read. The test for a synced book follows separately
    // because --force does not lift it.
    check_output(a, path, in);
    std::error_code ec;
    if (std::filesystem::exists(fs_path(path), ec)) refuse_synced_book(path);
}

void say_books(const std::vector<std::pair<std::string, std::size_t>>& books)
{
    std::cerr << " into " << books.size() << (books.size() == 1 ? " book:" : " books:");
    for (std::size_t k = 0; k < books.size(); ++k)
        std::cerr << (k ? ", " : " ") << books[k].first << " (" << books[k].second << ")";
}

// A new set, written as it fills: each book closed for good when the next
// contact does not fit under its margin, so that one book is held at a
// time. Run twice with the same contacts: once to plan (nothing written),
// once to write.
struct NewSetPass {
    contacts::ImportReport report;
    // Path and entry count of each book closed so far. Its size is also the index that the next
    // closed book is named by.
    std::vector<std::pair<std::string, std::size_t>> books;
    ContactSource::Said fileNotices;
};

// Lays each contact out as an entry, asks the planner which book it belongs to, and collects the
// entries of the current book until the planner moves on. With write false the same steps run and
// only write_book is left out, so both passes give the same names and counts for the same
// contacts.
NewSetPass new_set_pass(ContactSource& source, const ImportOptions& options, const BookHeader& header,
                        const std::string& first, bool write)
{
    NewSetPass pass;
    const contacts::SetRoom room{kMaxBookText, contacts::header_chars(header), contacts::kSetMargin, true, true};
    // The layout and the planner are optionals so that the second callback below can build them
    // afresh in place.
    std::optional<contacts::EntryLayout> layout(options);
    std::optional<contacts::SetPlanner> planner(std::in_place, room);
    EntryTable current;
    std::size_t book = 0;
    // Ends the current book. The path is taken before the book is added to pass.books, so the
    // first one closed gets index 0, the name given with -o.
    const auto close = [&] {
        const std::string path = contacts::set_book_name(first, pass.books.size());
        if (write) write_book(path, header, current, path);
        pass.books.emplace_back(path, current.size());
        current.clear();
    };
    pass.fileNotices = source.each(
        [&](contacts::Contact&& c) {
            // Nothing comes back for a contact that gives no entry; it takes no room in a book and
            // shows only in the report.
            const auto e = layout->add(c);
            if (!e) return;
            const std::size_t chars = contacts::entry_chars(*e);
            const contacts::SetPlanner::Placed p = planner->place(chars);
            // The planner may open a new book here, so a contact without a place is one that even
            // an empty book cannot hold.
            if (!p.book) throw LargerThanABook{e->fields[0], chars};
            // The finished book is closed before the new entry is added, or the entry would land
            // in the wrong file. With places 0, 0, 1 the third contact closes book 0 with two
            // entries and starts book 1, which the close after the reading writes with one.
            if (*p.book != book) {
                close();
                book = *p.book;
            }
            current.push_back(*e);
        },
        [&] {
            // Drops all that the first callback has built up, so that contacts handed over again
            // from the start are not counted or placed twice.
            layout.emplace(options);
            planner.emplace(room);
            current.clear();
            book = 0;
            pass.books.clear();
        });
    pass.report = layout->finish();
    if (!write && pass.report.unstorableCount() > 0) return pass; // nothing to plan: the import is refused
    // The last book is still open when the input ends. An input without contacts also comes here,
    // and gives one book with a header and no entries.
    close();
    return pass;
}

// Makes two passes over one source: the first plans and can refuse, the second writes. The
// refusals all sit between the two, so a refused import leaves no book of the set behind.
Exit import_new_set(const Args& a, const std::string& in, const std::string& out, bool vdir, ImportOptions options,
                    const BookHeader& header)
{
    options.maxEntries = static_cast<std::size_t>(-1); // the input's size bounds them
    const std::size_t headerChars = contacts::header_chars(header);
    // These sizes are unsigned: a header longer than the limit would wrap round to a huge room, so
    // it gives 0 instead.
    options.room = kMaxBookText > headerChars ? kMaxBookText - headerChars : 0;
    ContactSource source(in, vdir, options);
    // First the plan, so that nothing is written for an import refused, or
    // over a book that exists.
    NewSetPass plan;
    try {
        // Only the planning pass is guarded, since a contact too large for a book already ends the
        // import here.
        plan = new_set_pass(source, options, header, out, false);
    } catch (const LargerThanABook& big) {
        refuse_larger_than_a_book(in, big);
    }
    if (plan.report.unstorableCount() > 0) refuse_unstorable(in, plan.report);
    refuse_all_skipped(in, plan.report, plan.fileNotices);
    // All the names of the set are checked before the first is written, so that a later book that
    // exists does not leave half a set. The check on -o in import_contacts covers the first name
    // alone.
    for (const auto& [path, count] : plan.books) check_book_output(a, path, in);
    const NewSetPass done = new_set_pass(source, options, header, out, true);
    // Notices come from the writing pass only; printing the plan's as well would say each of them
    // twice.
    summarise(in, done.fileNotices.lines, done.fileNotices.leftOut);
    summarise(in, done.report.notices, done.report.noticesLeftOut);
    std::size_t written = 0;
    for (const auto& [path, count] : done.books) written += count;
    std::cerr << "Read " << done.report.contactsRead << " contacts; wrote " << written << " entries";
    say_books(done.books);
    std::cerr << "; moved " << done.report.valuesMoved << " values; skipped " << done.report.skipped << " cards.\n";
    return Exit::Ok;
}

// The books of the set that the book named is one of: the set's first book
// and every later one that exists with the same name, user and password,
// each held from its reading to its writing.
struct HeldSet {
    std::string first;
    // An index into books, counted from 0 at the set's first book.
    std::size_t given = 0; // the book named
    BookHeader header;
    std::vector<EntryTable> books;
    // A list builds each lock in place and does not move it when another is added. The locks last
    // as long as the HeldSet, which import_contacts keeps until after the last write.
    std::list<FileLock> held;
};

// The creation date and time are left out of the comparison; read_book_like goes by the same three
// fields.
bool same_book(const BookHeader& a, const BookHeader& b)
{
    return a.BookName == b.BookName && a.UserName == b.UserName && a.Password == b.Password;
}

// Finds the set's first book, then locks and reads the books one after another. The password is
// asked for once, for the first book; the later ones are accepted by having the same header.
void hold_set(HeldSet& set, const std::string& named, bool password_stdin)
{
    std::error_code ec;
    set.first = named;
    if (const auto place = contacts::set_place(named)) {
        const auto mine = peek_header(named);
        const auto firsts = std::filesystem::exists(fs_path(place->first), ec) ? peek_header(place->first) : std::nullopt;
        // A name that merely looks like a later book of a set is not enough. Unless both files can
        // be read and their headers match, the named book counts as the first of its own set, with
        // given left at 0.
        if (mine && firsts && same_book(*mine, *firsts)) {
            set.first = place->first;
            set.given = place->k;
        }
    }
    const auto hold = [&](const std::string& path) {
        try {
            set.held.emplace_back(path);
        } catch (const StoreError& e) {
            fail(path + ": " + e.what());
        }
    };
    // The lock is taken before the read, so that another import cannot change the book between the
    // reading and the writing here.
    hold(set.first);
    ParsedBook first = read_book(set.first, password_stdin);
    set.header = std::move(first.header);
    set.books.push_back(std::move(first.entries));
    for (std::size_t k = 1;; ++k) {
        const std::string path = contacts::set_book_name(set.first, k);
        // The set ends at the first gap: with BOOK.qdl, BOOK-2.qdl and BOOK-4.qdl there, only the
        // first two are read.
        if (!std::filesystem::exists(fs_path(path), ec)) break;
        const auto h = peek_header(path);
        if (!h || !same_book(*h, set.header)) break; // another book's file ends the set
        hold(path);
        // The header was peeked at before the lock was held, so read_book_like compares it again
        // on what it now reads and fails if it has changed.
        set.books.push_back(read_book_like(path, set.header).entries);
    }
    // Reached when the named book lies beyond a gap. For BOOK-4.qdl with BOOK-3.qdl missing, given
    // is 3 and two books were read, so the message names BOOK-3.qdl, the first that is not in the
    // set.
    if (set.given >= set.books.size())
        fail(named + ": a book of " + set.first + "'s set, but " + contacts::set_book_name(set.first, set.books.size()) +
             " before it is not; nothing was written");
}

// Into a set of books: each person found in any of them, a new contact put
// in a book with room (the book named first), never a book of the set
// replaced. With --split a new book is added when none has room.
Exit import_into_set(const Args& a, const std::string& in, bool vdir, ImportOptions options, const HeldSet& set)
{
    options.maxEntries = static_cast<std::size_t>(-1);
    const std::size_t headerChars = contacts::header_chars(set.header);
    options.room = kMaxBookText > headerChars ? kMaxBookText - headerChars : 0;
    const bool split = a.has("--split");
    // Whether a further book may be opened follows --split; without it, contacts that find no room
    // are counted and the import is refused below.
    const contacts::SetRoom room{kMaxBookText, headerChars, contacts::kSetMargin, split, false};
    ContactSource source(in, vdir, options);
    std::optional<contacts::EntryLayout> layout(options);
    std::optional<contacts::IntoSet> into(std::in_place, set.books, set.given, room, options.merge);
    // The whole input goes through the merge in memory before a file is touched. As in
    // new_set_pass, the second callback starts the layout and the merge again from the books as
    // they were read.
    const ContactSource::Said fileNotices = source.each(
        [&](contacts::Contact&& c) {
            if (const auto e = layout->add(c)) into->add(*e);
        },
        [&] {
            layout.emplace(options);
            into.emplace(set.books, set.given, room, options.merge);
        });
    const contacts::ImportReport& report = layout->finish();
    if (report.unstorableCount() > 0) refuse_unstorable(in, report);
    refuse_all_skipped(in, report, fileNotices);
    if (!into->largerThanABook().empty())
        refuse_larger_than_a_book(in, {into->largerThanABook().front(), 0});
    // The import is taken whole or not at all: one contact without room is enough to refuse it,
    // and the message says how many new ones would have fitted.
    if (into->noRoom() > 0) {
        std::string names;
        for (std::size_t k = 0; k < set.books.size(); ++k) names += (k ? ", " : "") + contacts::set_book_name(set.first, k);
        fail(in + ": more contacts than the books of its set have room for (" + names + "; a book holds " +
             book_room_text() + "): the first " + std::to_string(into->placedBeforeNoRoom()) +
             " new ones of these fit; nothing was written. --split adds a book to the set (" +
             contacts::set_book_name(set.first, set.books.size()) + ") for the rest");
    }
    // Holds the indexes of the books to write, in the order to write them. One at or past
    // set.books.size() is new to the set, and a file of another book may already have its name, so
    // it is checked like a new output. The books already held are meant to be replaced and need no
    // --force.
    const std::vector<std::size_t> order = into->order(set.books);
    for (const std::size_t k : order)
        if (k >= set.books.size()) check_book_output(a, contacts::set_book_name(set.first, k), in);
    // Entries that move between books are written down first where a sync
    // keeps the set, so that an import that dies between two books leaves
    // the next sync one of each.
    const std::string statusPath = sync_status_path(set.first);
    std::error_code ec;
    const bool synced = std::filesystem::exists(fs_path(statusPath), ec);
    contacts::SyncStatus status;
    // Has to be fetched while the merge still exists, as into is reset before the books are
    // written.
    const std::vector<contacts::SetMove> moves = into->moves();
    if (synced && !moves.empty()) {
        // The status is kept as it was read and the moves go into a copy. The copy is written
        // before the books, and the untouched status goes back once they are all written, which
        // takes the moves out again.
        status = read_sync_status(statusPath);
        contacts::SyncStatus intent = status;
        intent.moves.insert(intent.moves.end(), moves.begin(), moves.end());
        write_sync_status(statusPath, intent, "nothing was written");
    }
    summarise(in, fileNotices.lines, fileNotices.leftOut);
    summarise(in, report.notices, report.noticesLeftOut);
    // Taken as a copy, since the summary at the end needs it after into is gone.
    const contacts::MergeReport merge = into->report();
    // The entries go to the books to write; the set's maps go with them.
    const std::vector<EntryTable> books = into->takeBooks();
    into.reset();
    summarise(set.first, merge.notices, merge.noticesLeftOut);
    std::vector<std::pair<std::string, std::size_t>> written;
    for (const std::size_t k : order) {
        const std::string path = contacts::set_book_name(set.first, k);
        write_book(path, set.header, books[k], in);
        written.emplace_back(path, books[k].size());
    }
    if (synced && !moves.empty()) write_sync_status(statusPath, status, "the next sync finishes the moves");
    // Only the summary is sorted; the books were written in the order the merge gave. It is plain
    // text order, where "BOOK-2.qdl" comes before "BOOK.qdl" because "-" sorts before ".".
    std::sort(written.begin(), written.end());
    std::cerr << "Read " << report.contactsRead << " contacts; wrote " << merge.added << " entries (" << merge.merged
              << " merged, " << merge.duplicates << " already there)";
    // Nothing is in the list when the merge left every book as it was, for instance when all the
    // contacts were already there.
    if (written.empty()) std::cerr << "; no book changed";
    else say_books(written);
    std::cerr << "; moved " << report.valuesMoved << " values; skipped " << report.skipped << " cards.\n";
    return Exit::Ok;
}

// How many of these contacts one book takes, counted on the file itself
// and read only as far as that book goes, for the refusal of an import that
// overfills it.
[[noreturn]] void overfull(const std::string& in, bool vdir, ImportOptions options, const BookHeader& header,
                           const std::optional<EntryTable>& into, const std::string& out)
{
    // Thrown out of the callback to stop the reading once the count is known; it carries nothing,
    // as the count stays in the variables outside.
    struct Full {};
    // A book is full of new entries long before this; contacts that are
    // already there take no room, and a file of them is not read to its end.
    const std::size_t enough = 4 * options.maxEntries;
    options.maxEntries = static_cast<std::size_t>(-1);
    const std::size_t headerChars = contacts::header_chars(header);
    options.room = kMaxBookText > headerChars ? kMaxBookText - headerChars : 0;
    // One book with no margin and no second one to open, so the count goes up to the real limit.
    const contacts::SetRoom room{kMaxBookText, headerChars, 0, false, false};
    ContactSource source(in, vdir, options);
    std::optional<contacts::EntryLayout> layout(options);
    // Into a book, through the merge; a new book takes them as they come.
    std::optional<contacts::IntoSet> set;
    std::optional<contacts::SetPlanner> planner;
    std::size_t fit = 0, seen = 0;
    const auto begin = [&] {
        layout.emplace(options);
        // Each start takes a new copy of the book's own entries, so that a repeated reading does
        // not meet contacts merged by the one before.
        if (into) set.emplace(std::vector<EntryTable>{*into}, 0, room, options.merge);
        else planner.emplace(room, std::vector<std::size_t>{0});
        fit = seen = 0;
    };
    // Builds the merge or the planner for the first time; until then both optionals are empty and
    // the first callback could use neither.
    begin();
    try {
        source.each(
            [&](contacts::Contact&& c) {
                if (const auto e = layout->add(c)) {
                    if (set) {
                        set->add(*e);
                        if (set->noRoom() > 0) throw Full{};
                        if (!set->largerThanABook().empty())
                            throw LargerThanABook{set->largerThanABook().front(), contacts::entry_chars(*e)};
                    } else {
                        const contacts::SetPlanner::Placed p = planner->place(contacts::entry_chars(*e));
                        // Asked before p.book, because the general test after it would report such
                        // a contact as a book that is merely full.
                        if (p.refusal == contacts::SetPlanner::Refusal::LargerThanABook)
                            throw LargerThanABook{e->fields[0], contacts::entry_chars(*e)};
                        if (!p.book) throw Full{};
                        ++fit;
                    }
                }
                // Counts every contact read, also those that gave no entry or were already in the
                // book.
                if (++seen == enough) throw Full{};
            },
            begin);
    } catch (const Full&) {
    } catch (const LargerThanABook& big) {
        refuse_larger_than_a_book(in, big);
    }
    // For a merge the count comes from the set: the new contacts placed before the first without
    // room, or all those added if the reading stopped earlier. For a new book fit has been counted
    // along the way.
    if (set) fit = set->noRoom() > 0 ? set->placedBeforeNoRoom() : set->report().added;
    fail(in + ": more contacts than one phone book holds: a book holds " + book_room_text() + ", and the first " +
         std::to_string(fit) + " of these fit" + (into ? " beside its entries" : "") +
         (into ? ". --split puts the rest in " + contacts::set_book_name(out, 1) + ", ... beside it, as one address book"
               : ". --split writes them all, into as many books as they need"));
}

// Checks the command line, then takes one of three ways: into a set of books, into a new set, or
// into a single book, which is handled here. Every way finishes its refusals before it writes the
// first book.
Exit import_contacts(const Args& a)
{
    const bool into = a.has("--into");
    const bool vdir = a.has("--vdir");
    // With --vdir the folder is the input and no other file may be given; otherwise exactly one
    // must be.
    if (a.positional.size() != (vdir ? 0U : 1U))
        usage_error(vdir ? "import --vdir FOLDER takes no other file" : "import takes one contacts file (or --vdir FOLDER)");
    // This test and the next make the two uses exclusive, and they guarantee the option values
    // that are dereferenced below and in new_header.
    if (!into && (!a.has("-o") || !a.has("--name") || !a.has("--user")))
        usage_error("import needs either -o NEW.qdl, --name and --user, or --into BOOK.qdl");
    if (into && (a.has("-o") || a.has("--name") || a.has("--user")))
        usage_error("--into keeps the book's own header and file: give no -o, --name or --user");
    const std::string in = vdir ? *a.value("--vdir") : a.positional[0];
    const std::string out = into ? *a.value("--into") : *a.value("-o");
    if (!into && out == "-" && a.has("--split"))
        usage_error("--split writes NEW.qdl, NEW-2.qdl, ...: give -o a file name, not \"-\"");
    ImportOptions options = import_options(a);
    // Done before the password line or any contact is read, so that an output that cannot be used
    // is refused at once.
    if (!into) check_book_output(a, out, in);
    on_mapped_file_cut_short("zarnu-book: the file being read was cut short while it was read; nothing was written\n",
                             static_cast<int>(Exit::Failed));

    BookHeader header;
    EntryTable entries;
    // The book stays held from its reading to its writing: two imports into
    // it at once each add their contacts. A book of a set is the whole set:
    // every book of it is held.
    HeldSet set;
    if (into) {
        hold_set(set, out, a.has("--password-stdin"));
        // A lone book with --split goes this way too, as the import may make a set of it.
        if (set.books.size() > 1 || a.has("--split")) return import_into_set(a, in, vdir, options, set);
        header = set.header;
        entries = set.books.front();
    } else {
        header = new_header(a);
    }
    // A copy from before the merge, which changes entries. overfull counts against the book as it
    // was, or the new contacts would be taken as already there.
    const std::optional<EntryTable> intoEntries = into ? std::optional<EntryTable>(entries) : std::nullopt;
    // Only a new book gets here with --split, as --into with it has returned above.
    if (a.has("--split")) return import_new_set(a, in, out, vdir, options, header);
    // What the book already takes leaves the rest for the details.
    const std::size_t used = char_count(book_text(header, entries));
    // Were the limit 1000 and the book's text 900, 100 would be left; from 1000 on it is 0, as the
    // unsigned subtraction would wrap.
    options.room = used < kMaxBookText ? kMaxBookText - used : 0;

    contacts::Reading reading;
    try {
        reading = vdir ? read_vdir(in, options) : read_contacts_file(in, options);
    } catch (const Overfull&) {
        // The reading gave up before it knew how many contacts fit, so overfull reads the input
        // again to say so. It does not return, which is why reading is filled in below.
        overfull(in, vdir, options, header, intoEntries, out);
    }
    const contacts::ImportReport report = contacts::to_entries(reading, options);
    contacts::MergeReport merge;
    if (into) {
        // Changes entries in place, so from here on it is the book as it would be written.
        merge = contacts::merge_into(entries, report.entries, options.merge);
    } else {
        entries = report.entries;
        merge.added = entries.size();
    }

    // A refused import lists only why: what would have moved or been left
    // out did not happen.
    if (report.unstorableCount() > 0) refuse_unstorable(in, report);
    refuse_all_skipped(in, report);
    // Measured on the finished text, after the merge, because contacts already in the book add
    // nothing and merged ones add only part of their size.
    if (!fits_split_limit(book_text(header, entries))) overfull(in, vdir, options, header, intoEntries, out);
    summarise(in, report.notices, report.noticesLeftOut);
    summarise(out, merge.notices, merge.noticesLeftOut);
    write_book(out, header, entries, in);
    // Printed after write_book has returned, so a failed write is not reported as done. It goes to
    // standard error, which keeps it out of a book written to standard output with -o "-".
    std::cerr << "Read " << report.contactsRead << " contacts; wrote " << merge.added << " entries to " << out;
    if (into) std::cerr << " (" << merge.merged << " merged, " << merge.duplicates << " already there)";
    std::cerr << "; moved " << report.valuesMoved << " values; skipped " << report.skipped << " cards.\n";
    return Exit::Ok;
}

// The formats as the import table gives them.
const std::string kFormats = contacts::import_format_choices();
const std::string kFormatHelp = "the input's format: " + contacts::import_format_abouts() +
                                "; else told by its content, and a " + contacts::import_format_named_list() +
                                " file by its name";

// Stays below kFormats and kFormatHelp, which have to be built before the table takes them.
const OptionHelp kOptions[] = {
    {"-o", "NEW.qdl", "the new book to write"},
    {"--name", "NAME", "the new book's name"},
    {"--user", "USER", "the new book's user name"},
    {"--password-stdin", "",
     "the new book's password from one line of standard input (with --into: the book's password)"},
    {"--force", "", "replace NEW.qdl when it exists (never the file read, nor a book a sync keeps in step with a folder)"},
    {"--into", "BOOK.qdl", "add to this book, keeping its header; a contact already there is not added twice; a book of a set (BOOK-2.qdl, ...) takes the whole set: each person found in any of its books, a new one put in a book with room"},
    {"--vdir", "FOLDER", "read every card file (*.vcf) of FOLDER, by their REV where they carry one, else by file name"},
    {"--format", kFormats, kFormatHelp},
    {"--encoding", "CHARSET", "the character set of text that is not UTF-8 and names none (any of iconv's: windows-1253, koi8-r, ...); else a vCard's own declarations, or the code page the text plainly is (a CSV's or an LDIF's too), or Windows-1252"},
    {"--columns", "NAME,...", "what each column holds, for a CSV file without a header row"},
    {"--region", "CC", "where phone numbers without a country code are from, when the contacts are merged into a book (GB, DE, US; else the user's locale's)"},
    {"--split", "", "write as many books as the contacts need: NEW.qdl, NEW-2.qdl, ... (with --into: BOOK-2.qdl, ...)"},
    {"--skip-unstorable", "", "leave out values with characters a phone book cannot store"},
    {"--replace-unstorable", "", "write such values in their nearest Windows-1252 form"}};

} // namespace

// The Windows text does not offer "-", because input_path refuses standard input there.
const Command import_command{
    "import",
    "import CONTACTS -o NEW.qdl --name NAME --user USER [OPTIONS]\n"
    "import CONTACTS --into BOOK.qdl [OPTIONS]\n"
    "import --vdir FOLDER -o NEW.qdl --name NAME --user USER [OPTIONS]\n"
    "import --vdir FOLDER --into BOOK.qdl [OPTIONS]",
#ifdef _WIN32
    "Reads vCard (2.1 to 4.0), jCard, CSV or LDIF contacts, or an export's JSON,\n"
    "into a phone book. Every value lands in its field, in Other or in the notes,\n"
    "or is named in the summary on standard error. Nothing is written while a\n"
    "value holds a character a phone book cannot store, unless --skip-unstorable\n"
    "or --replace-unstorable says what to do with it.",
#else
    "Reads vCard (2.1 to 4.0), jCard, CSV or LDIF contacts, or an export's JSON\n"
    "(\"-\": standard input), into a phone book. Every value lands in its field, in\n"
    "Other or in the notes, or is named in the summary on standard error. Nothing\n"
    "is written while a value holds a character a phone book cannot store, unless\n"
    "--skip-unstorable or --replace-unstorable says what to do with it.",
#endif
    kOptions, import_contacts};

} // namespace zarnu::cli
