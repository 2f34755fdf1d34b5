// import: address-book files into a new phone book or into one that exists.
#include <algorithm>
#include <iostream>
#include <optional>

#include "commands.hpp"
#include "contact_files.hpp"
#include "contacts/import.hpp"
#include "core/field_file.hpp"
#include "core/utf8.hpp"
#include "dates/date_time.hpp"
#include "files.hpp"
#include "platform/file_io.hpp"
#include "terminal.hpp"

namespace zarnu::cli {

namespace {

using contacts::ImportOptions;

void take_encoding(std::string name, ImportOptions& o)
{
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

std::vector<std::string> columns_named(const std::string& list)
{
    const auto& known = contacts::csv_column_names();
    std::vector<std::string> columns;
    for (std::size_t from = 0;;) {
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
        if (o.format != ImportOptions::Format::Auto && o.format != ImportOptions::Format::Csv)
            usage_error("--columns is for CSV files");
        o.format = ImportOptions::Format::Csv;
        o.columns = columns_named(*c);
    }
    if (a.has("--vdir") && o.format != ImportOptions::Format::Auto && o.format != ImportOptions::Format::Vcard)
        usage_error("--vdir reads vCard files: give no --format csv, --format ldif or --columns");
    std::string from = "standard input";
    if (const auto vdir = a.value("--vdir")) from = *vdir;
    else if (!a.positional.empty() && a.positional[0] != "-") from = a.positional[0];
    o.merge = merge_rules(a, from);
    return o;
}

// The first lines of a summary, then a count of the rest: a file of a
// million cards must not print a million lines.
// `more`: lines not kept, beside those given.
void summarise(const std::string& file, const std::vector<std::string>& lines, std::size_t more = 0)
{
    constexpr std::size_t kShown = 50;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) {
        // A line of its own is kept short too.
        const std::string& line = lines[i];
        std::cerr << file << ": " << (line.size() > 500 ? line.substr(0, 500) + "..." : line) << "\n";
    }
    if (lines.size() + more > kShown)
        std::cerr << file << ": ... and " << lines.size() + more - kShown << " more lines like these\n";
}

// The header of a new book, from the command line.
BookHeader new_header(const Args& a)
{
    const auto [date, time] = system_date_time(); // as the window program writes them
    BookHeader header{*a.value("--name"), *a.value("--user"), "", date, time};
    // The command line's own words are a usage error, before the password is read.
    for (const char* option : {"--name", "--user"})
        if (!is_storable_field(*a.value(option)))
            usage_error(std::string(option) + " holds \"~\" or a character a phone book cannot store");
    if (a.has("--password-stdin")) header.Password = password_line();
    const char* headerNames[] = {"--name", "--user", "the password", "the date", "the time"};
    const auto hf = header.fields();
    for (std::size_t k = 0; k < hf.size(); ++k)
        if (!is_storable_field(hf[k]))
            fail(std::string(headerNames[k]) + " holds \"~\" or a character a phone book cannot store");
    return header;
}


// The books a split import fills, one after another: the first (the book
// imported into, or -o), then NAME-2.qdl, NAME-3.qdl, ... with the same
// header. Each takes entries while its text stays within the limit; only
// the book being filled is held. Run twice with the same contacts: once
// to plan (nothing written), once to write each book as it fills.
// One contact that no book can hold, however empty.
struct LargerThanABook {
    std::string name;
    std::size_t chars;
};

class Books {
public:
    Books(BookHeader header, std::string first, std::optional<EntryTable> into, bool write, MergeRules rules)
        : header_(std::move(header)), first_(std::move(first)), into_(std::move(into)), write_(write),
          rules_(std::move(rules))
    {
        headerChars_ = char_count(header_text(header_));
        if (into_) {
            current_ = *into_;
            used_ = char_count(book_text(header_, current_));
        } else {
            used_ = headerChars_;
        }
    }

    void add(const Entry& e, contacts::MergeReport& merge)
    {
        // Into a book that exists: a contact there already, or one whose
        // values fill an entry there, is that entry, wherever the import
        // has got to; the others are added while the book has room.
        if (into_) {
            EntryTable probe = *into_;
            const contacts::MergeReport r = contacts::merge_into(probe, {e}, rules_);
            const bool fits = char_count(book_text(header_, probe)) <= kMaxBookText;
            if (r.added == 0 && fits) {
                merge.duplicates += r.duplicates;
                merge.merged += r.merged;
                merge.take_notices(r);
                *into_ = std::move(probe);
                if (books_.empty()) current_ = *into_;
                used_ = books_.empty() ? char_count(book_text(header_, current_)) : used_;
                return;
            }
            if (r.added == 1 && books_.empty() && fits) {
                merge.take_notices(r);
                *into_ = std::move(probe);
                current_ = *into_;
                used_ = char_count(book_text(header_, current_));
                ++merge.added;
                ++added_;
                return;
            }
        }
        const std::size_t chars = char_count(book_text(header_, {e})) - headerChars_;
        if (headerChars_ + chars > kMaxBookText) throw LargerThanABook{e.fields[0], chars};
        if (used_ + chars > kMaxBookText) next();
        current_.push_back(e);
        used_ += chars;
        ++merge.added;
        ++added_;
    }

    // The last book, and what each took. The book imported into is written
    // last: a contact that fills one of its entries may come at any time.
    std::vector<std::pair<std::string, std::size_t>> finish()
    {
        close();
        if (write_ && into_) write_book(first_, header_, *into_, first_);
        return books_;
    }

    // How many books are full, and how many entries the first took.
    std::size_t filled() const { return books_.size(); }
    std::size_t inFirst() const { return books_.empty() ? added_ : books_.front().second; }

    std::string name(std::size_t k) const { return split_book_name(first_, k); }

private:
    void close()
    {
        const std::string path = name(books_.size());
        if (write_ && !(books_.empty() && into_)) write_book(path, header_, current_, path);
        books_.emplace_back(path, added_);
    }
    void next()
    {
        close();
        current_.clear();
        used_ = headerChars_;
        added_ = 0;
    }

    BookHeader header_;
    std::string first_;
    std::optional<EntryTable> into_; // the book imported into, as it stands
    bool write_;
    MergeRules rules_;
    EntryTable current_;
    std::size_t used_ = 0, headerChars_ = 0, added_ = 0;
    std::vector<std::pair<std::string, std::size_t>> books_;
};

// One pass over the contacts into books; `write`: the second, real one.
struct SplitPass {
    contacts::ImportReport report;
    contacts::MergeReport merge;
    std::vector<std::pair<std::string, std::size_t>> books;
    std::vector<std::string> fileNotices;
};

SplitPass split_pass(ContactSource& source, const ImportOptions& options, const BookHeader& header,
                     const std::string& first, const std::optional<EntryTable>& into, bool write)
{
    SplitPass pass;
    std::optional<contacts::EntryLayout> layout(options);
    std::optional<Books> books(std::in_place, header, first, into, write, options.merge);
    pass.fileNotices = source.each(
        [&](contacts::Contact&& c) {
            if (auto e = layout->add(c)) books->add(*e, pass.merge);
        },
        [&] {
            layout.emplace(options);
            books.emplace(header, first, into, write, options.merge);
            pass.merge = {};
        });
    pass.report = layout->finish();
    if (!write && !pass.report.unstorable.empty()) return pass; // nothing to plan: the import is refused
    pass.books = books->finish();
    return pass;
}

[[noreturn]] void refuse_unstorable(const std::string& in, const contacts::ImportReport& report);

[[noreturn]] void refuse_larger_than_a_book(const std::string& in, const LargerThanABook& big)
{
    fail(in + ": the contact " + (big.name.empty() ? std::string("with no name") : "\"" + big.name + "\"") +
         " alone takes " + std::to_string(big.chars) + " characters, and a whole phone book holds " +
         book_room_text() + "; nothing was written. Shorten it in the file it came from");
}

// The contacts in as many books as they need.
Exit import_split(const Args& a, const std::string& in, const std::string& out, bool vdir, ImportOptions options,
                  const BookHeader& header, const std::optional<EntryTable>& into)
{
    options.maxEntries = static_cast<std::size_t>(-1); // the input's size bounds them
    const std::size_t headerChars = char_count(header_text(header));
    options.room = kMaxBookText > headerChars ? kMaxBookText - headerChars : 0;
    ContactSource source(in, vdir, options);
    // First the plan, so that nothing is written for an import refused, or
    // over a book that exists.
    SplitPass plan;
    try {
        plan = split_pass(source, options, header, out, into, false);
    } catch (const LargerThanABook& big) {
        refuse_larger_than_a_book(in, big);
    }
    if (!plan.report.unstorable.empty()) refuse_unstorable(in, plan.report);
    for (std::size_t k = into ? 1 : 0; k < plan.books.size(); ++k) check_output(a, plan.books[k].first, in);
    const SplitPass done = split_pass(source, options, header, out, into, true);
    summarise(in, done.fileNotices);
    summarise(in, done.report.notices);
    summarise(out, done.merge.notices, done.merge.noticesLeftOut);
    std::cerr << "Read " << done.report.contactsRead << " contacts; wrote " << done.merge.added << " entries";
    if (into) std::cerr << " (" << done.merge.merged << " merged, " << done.merge.duplicates << " already there)";
    std::cerr << " into " << done.books.size() << (done.books.size() == 1 ? " book:" : " books:");
    for (std::size_t k = 0; k < done.books.size(); ++k)
        std::cerr << (k ? ", " : " ") << done.books[k].first << " (" << done.books[k].second << ")";
    std::cerr << "; moved " << done.report.valuesMoved << " values; skipped " << done.report.skipped << " cards.\n";
    return Exit::Ok;
}

// How many of these contacts one book takes, counted on the file itself
// and read only as far as that book goes, for the refusal of an import that
// overfills it.
[[noreturn]] void overfull(const std::string& in, bool vdir, ImportOptions options, const BookHeader& header,
                           const std::optional<EntryTable>& into, const std::string& out)
{
    struct Full {};
    // A book is full of new entries long before this; contacts that are
    // already there take no room, and a file of them is not read to its end.
    const std::size_t enough = 4 * options.maxEntries;
    options.maxEntries = static_cast<std::size_t>(-1);
    const std::size_t headerChars = char_count(header_text(header));
    options.room = kMaxBookText > headerChars ? kMaxBookText - headerChars : 0;
    ContactSource source(in, vdir, options);
    std::optional<contacts::EntryLayout> layout(options);
    std::optional<Books> books(std::in_place, header, out, into, false, options.merge);
    contacts::MergeReport merge;
    std::size_t seen = 0;
    try {
        source.each(
            [&](contacts::Contact&& c) {
                if (auto e = layout->add(c)) books->add(*e, merge);
                if (books->filled() > 0 || ++seen == enough) throw Full{};
            },
            [&] {
                layout.emplace(options);
                books.emplace(header, out, into, false, options.merge);
                merge = {};
                seen = 0;
            });
    } catch (const Full&) {
    } catch (const LargerThanABook& big) {
        refuse_larger_than_a_book(in, big);
    }
    fail(in + ": more contacts than one phone book holds: a book holds " + book_room_text() + ", and the first " +
         std::to_string(books->inFirst()) + " of these fit" + (into ? " beside its entries" : "") +
         ". --split writes them all, into as many books as they need");
}

void refuse_unstorable(const std::string& in, const contacts::ImportReport& report)
{
    summarise(in, report.unstorable);
    fail(in + ": " + std::to_string(report.unstorable.size()) +
         " value(s) hold characters a phone book cannot store (outside Windows-1252, \"~\", or \"\xC3\xBF\", whose "
         "code the book's cipher cannot shift); nothing was written. --skip-unstorable leaves them out, "
         "--replace-unstorable writes their nearest form");
}

Exit import_contacts(const Args& a)
{
    const bool into = a.has("--into");
    const bool vdir = a.has("--vdir");
    if (a.positional.size() != (vdir ? 0U : 1U))
        usage_error(vdir ? "import --vdir FOLDER takes no other file" : "import takes one contacts file (or --vdir FOLDER)");
    if (!into && (!a.has("-o") || !a.has("--name") || !a.has("--user")))
        usage_error("import needs either -o NEW.qdl, --name and --user, or --into BOOK.qdl");
    if (into && (a.has("-o") || a.has("--name") || a.has("--user")))
        usage_error("--into keeps the book's own header and file: give no -o, --name or --user");
    const std::string in = vdir ? *a.value("--vdir") : a.positional[0];
    const std::string out = into ? *a.value("--into") : *a.value("-o");
    if (!into && out == "-" && a.has("--split"))
        usage_error("--split writes NEW.qdl, NEW-2.qdl, ...: give -o a file name, not \"-\"");
    ImportOptions options = import_options(a);
    if (!into) check_output(a, out, in);
    on_mapped_file_cut_short("zarnu-book: the file being read was cut short while it was read; nothing was written\n",
                             static_cast<int>(Exit::Failed));

    BookHeader header;
    EntryTable entries;
    // The book stays held from its reading to its writing: two imports into
    // it at once each add their contacts.
    std::optional<FileLock> held;
    if (into) {
        try {
            held.emplace(out);
        } catch (const StoreError& e) {
            fail(out + ": " + e.what());
        }
        ParsedBook book = read_book(out, a.has("--password-stdin"));
        header = std::move(book.header);
        entries = std::move(book.entries);
    } else {
        header = new_header(a);
    }
    const std::optional<EntryTable> intoEntries = into ? std::optional<EntryTable>(entries) : std::nullopt;
    if (a.has("--split")) return import_split(a, in, out, vdir, options, header, intoEntries);
    // What the book already takes leaves the rest for the details.
    const std::size_t used = char_count(book_text(header, entries));
    options.room = used < kMaxBookText ? kMaxBookText - used : 0;

    contacts::Reading reading;
    try {
        reading = vdir ? read_vdir(in, options) : read_contacts_file(in, options);
    } catch (const Overfull&) {
        overfull(in, vdir, options, header, intoEntries, out);
    }
    const contacts::ImportReport report = contacts::to_entries(reading, options);
    contacts::MergeReport merge;
    if (into) {
        merge = contacts::merge_into(entries, report.entries, options.merge);
    } else {
        entries = report.entries;
        merge.added = entries.size();
    }

    // A refused import lists only why: what would have moved or been left
    // out did not happen.
    if (!report.unstorable.empty()) refuse_unstorable(in, report);
    if (!fits_split_limit(book_text(header, entries))) overfull(in, vdir, options, header, intoEntries, out);
    summarise(in, report.notices);
    summarise(out, merge.notices, merge.noticesLeftOut);
    write_book(out, header, entries, in);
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

const OptionHelp kOptions[] = {
    {"-o", "NEW.qdl", "the new book to write"},
    {"--name", "NAME", "the new book's name"},
    {"--user", "USER", "the new book's user name"},
    {"--password-stdin", "",
     "the new book's password from one line of standard input (with --into: the book's password)"},
    {"--force", "", "replace NEW.qdl when it exists (never the file read)"},
    {"--into", "BOOK.qdl", "add to this book, keeping its header; a contact already there is not added twice"},
    {"--vdir", "FOLDER", "read every card file (*.vcf) of FOLDER, by their REV where they carry one, else by file name"},
    {"--format", kFormats, kFormatHelp},
    {"--encoding", "CHARSET", "the character set of text that is not UTF-8 and names none (any of iconv's: windows-1253, koi8-r, ...); else a vCard's own declarations, or the code page the text plainly is (a CSV's or an LDIF's too), or Windows-1252"},
    {"--columns", "NAME,...", "what each column holds, for a CSV file without a header row"},
    {"--region", "CC", "where phone numbers without a country code are from, when the contacts are merged into a book (GB, DE, US; else the user's locale's)"},
    {"--split", "", "write as many books as the contacts need: NEW.qdl, NEW-2.qdl, ... (with --into: BOOK-2.qdl, ...)"},
    {"--skip-unstorable", "", "leave out values with characters a phone book cannot store"},
    {"--replace-unstorable", "", "write such values in their nearest Windows-1252 form"}};

} // namespace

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
