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

ImportOptions::Encoding encoding_named(std::string name)
{
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "utf-8" || name == "utf8") return ImportOptions::Encoding::Utf8;
    if (name == "windows-1252" || name == "cp1252") return ImportOptions::Encoding::Windows1252;
    usage_error("--encoding must be utf-8 or windows-1252");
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
        if (*f == "csv") o.format = ImportOptions::Format::Csv;
        else if (*f == "vcard") o.format = ImportOptions::Format::Vcard;
        else usage_error("import --format must be csv or vcard");
    }
    if (const auto e = a.value("--encoding")) o.encoding = encoding_named(*e);
    if (a.has("--skip-unstorable") && a.has("--replace-unstorable"))
        usage_error("give --skip-unstorable or --replace-unstorable, not both");
    if (a.has("--skip-unstorable")) o.unstorable = ImportOptions::Unstorable::Skip;
    if (a.has("--replace-unstorable")) o.unstorable = ImportOptions::Unstorable::Replace;
    if (const auto c = a.value("--columns")) {
        if (o.format == ImportOptions::Format::Vcard) usage_error("--columns is for CSV files");
        o.format = ImportOptions::Format::Csv;
        o.columns = columns_named(*c);
    }
    if (a.has("--vdir") && o.format == ImportOptions::Format::Csv)
        usage_error("--vdir reads vCard files: give no --format csv or --columns");
    return o;
}

// The first lines of a summary, then a count of the rest: a file of a
// million cards must not print a million lines.
void summarise(const std::string& file, const std::vector<std::string>& lines)
{
    constexpr std::size_t kShown = 50;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) {
        // A line of its own is kept short too.
        const std::string& line = lines[i];
        std::cerr << file << ": " << (line.size() > 500 ? line.substr(0, 500) + "..." : line) << "\n";
    }
    if (lines.size() > kShown) std::cerr << file << ": ... and " << lines.size() - kShown << " more lines like these\n";
}

// The header of a new book, from the command line.
BookHeader new_header(const Args& a)
{
    const auto [date, time] = system_date_time(); // as the window program writes them
    BookHeader header{*a.value("--name"), *a.value("--user"), "", date, time};
    if (a.has("--password-stdin")) header.Password = read_line(std::cin);
    const char* headerNames[] = {"--name", "--user", "the password", "the date", "the time"};
    const auto hf = header.fields();
    for (std::size_t k = 0; k < hf.size(); ++k)
        if (!is_storable_field(hf[k]))
            fail(std::string(headerNames[k]) + " holds \"~\" or a character a phone book cannot store");
    return header;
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
    // What the book already takes leaves the rest for the details (a
    // book's text, closed by its separator, stays under the limit; a few
    // characters are kept spare for the separators between the parts).
    constexpr std::size_t kMaxBookText = kMaxTextChars - 8;
    const std::size_t used = char_count(book_text(header, entries));
    options.room = used < kMaxBookText ? kMaxBookText - used : 0;

    const contacts::Reading reading = vdir ? read_vdir(in, options) : read_contacts_file(in, options);
    const contacts::ImportReport report = contacts::to_entries(reading, options);
    contacts::MergeReport merge;
    if (into) {
        merge = contacts::merge_into(entries, report.entries);
    } else {
        entries = report.entries;
        merge.added = entries.size();
    }

    summarise(in, report.notices);
    summarise(out, merge.notices);
    if (!report.unstorable.empty()) {
        summarise(in, report.unstorable);
        fail(in + ": " + std::to_string(report.unstorable.size()) +
             " value(s) hold characters a phone book cannot store (outside Windows-1252, \"~\", or \"\xC3\xBF\", whose "
             "code the book's cipher cannot shift); nothing was written. --skip-unstorable leaves them out, "
             "--replace-unstorable writes their nearest form");
    }
    write_book(out, header, entries, in);
    std::cerr << "Read " << report.contactsRead << " contacts; wrote " << merge.added << " entries to " << out;
    if (into) std::cerr << " (" << merge.merged << " merged, " << merge.duplicates << " already there)";
    std::cerr << "; moved " << report.valuesMoved << " values; skipped " << report.skipped << " cards.\n";
    return Exit::Ok;
}

constexpr OptionHelp kOptions[] = {
    {"-o", "NEW.qdl", "the new book to write"},
    {"--name", "NAME", "the new book's name"},
    {"--user", "USER", "the new book's user name"},
    {"--password-stdin", "",
     "the new book's password from one line of standard input (with --into: the book's password)"},
    {"--force", "", "replace NEW.qdl when it exists (never the file read)"},
    {"--into", "BOOK.qdl", "add to this book, keeping its header; a contact already there is not added twice"},
    {"--vdir", "FOLDER", "read every card file (*.vcf) of FOLDER, by their REV where they carry one, else by file name"},
    {"--format", "csv|vcard", "the input's format (else told by its content)"},
    {"--encoding", "utf-8|windows-1252", "a CSV file's character set (else UTF-8 when it is valid UTF-8)"},
    {"--columns", "NAME,...", "what each column holds, for a CSV file without a header row"},
    {"--skip-unstorable", "", "leave out values with characters a phone book cannot store"},
    {"--replace-unstorable", "", "write such values in their nearest Windows-1252 form"}};

} // namespace

const Command import_command{
    "import",
    "import CONTACTS -o NEW.qdl --name NAME --user USER [OPTIONS]\n"
    "import CONTACTS --into BOOK.qdl [OPTIONS]\n"
    "import --vdir FOLDER -o NEW.qdl --name NAME --user USER [OPTIONS]\n"
    "import --vdir FOLDER --into BOOK.qdl [OPTIONS]",
    "Reads vCard (2.1 to 4.0) or CSV contacts (\"-\": standard input) into a phone\n"
    "book. Every value lands in its field, in Other or in the notes, or is named in\n"
    "the summary on standard error. Nothing is written while a value holds a\n"
    "character a phone book cannot store, unless --skip-unstorable or\n"
    "--replace-unstorable says what to do with it.",
    kOptions, import_contacts};

} // namespace zarnu::cli
