#pragma once
// Contacts from the files other address books write (vCard 2.1 to 4.0 and
// jCard, the CSV exports of the big address books, LDIF) into phone book
// entries, with an
// account of every value that had to move or could not be kept.
#include <cstddef>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/book.hpp"
#include "core/merge.hpp"
#include "core/split.hpp"

namespace zarnu::contacts {

inline constexpr std::size_t kMaxImportEntries = kMaxTextChars / kEntryFields;

// The character set 8-bit text that names none was read in, and why that
// one, as the summary says it: "windows-1250 (detected from the text)".
struct TextCharset {
    std::string name;
    std::string why;
    std::string said() const { return name + " (" + why + ")"; }
};

struct ImportOptions {
    enum class Format { Auto, Csv, Vcard, Ldif };
    enum class Encoding { Auto, Utf8, Windows1252, Named };
    // What to do with a character a book cannot store (outside
    // Windows-1252, or "~").
    enum class Unstorable { Refuse, Skip, Replace };
    Format format = Format::Auto;
    Encoding encoding = Encoding::Auto; // CSV: Auto takes UTF-8 when the bytes are valid UTF-8
    std::string charset;                // Named: any code page iconv reads ("windows-1253")
    // What an earlier reading of the same CSV found its text to be (see
    // each_contact), taken at once by the next.
    std::optional<TextCharset> found;
    Unstorable unstorable = Unstorable::Refuse;
    std::size_t maxEntries = kMaxImportEntries;
    // A CSV without a header row: what each column holds, in order (see
    // csv_column_names()); the first row is then a contact.
    std::vector<std::string> columns;
    // The characters the entries may take in the book, beside what it
    // already holds: the labelled lines of addresses, birthdays and the like
    // go in only while they fit, the rest are counted.
    std::size_t room = kMaxTextChars - 256;
    // How an import into a book that exists tells a contact already there
    // (phone numbers as numbers), and names the file in the notes.
    MergeRules merge;
};

// Every import format, by the name --format takes, in the order help and
// messages list them, with the endings of the file names its files have.
// The command line's parser and help, its completion and the manual page
// name these (a test holds them to it).
struct ImportFormat {
    const char* name;
    ImportOptions::Format format;
    // A file whose name ends so is read as this format, whatever it holds,
    // so that what is wrong with it is said of this format.
    std::vector<std::string> named;
    // Files of this format that are told by what they hold (a CSV by its
    // content, a jCard among JSON files).
    std::vector<std::string> told;
};
const std::vector<ImportFormat>& import_formats();
const ImportFormat* import_format(const std::string& name);
// "csv, vcard or ldif"
std::string import_format_list();
// "csv|vcard|ldif", as usage lines give the choices.
std::string import_format_choices();
// Each with the endings of its files: "csv (.csv .tsv .tab), ... or ldif
// (.ldif .ldi)"; and the endings that make the format: ".vcf, ... or .ldi".
std::string import_format_abouts();
std::string import_format_named_list();
// The format a file's name makes (.vcf: vCard, .ldif: LDIF; letter case
// aside), or Auto.
ImportOptions::Format import_format_of_name(const std::string& file);

// Whether iconv (or this library) reads text of that character set.
bool is_known_charset(std::string charset);
// Text in that character set ("cp850") as UTF-8; nothing when it is unknown
// here or the bytes are no text in it.
std::optional<std::string> to_utf8_from(std::string_view bytes, const std::string& charset);
// A line of a summary as it may be shown on a terminal: every control
// character as its code point ("U+0000", "U+001B"), every byte that is no
// UTF-8 as itself ("\xE9"); the rest as it is.
std::string printable(std::string_view text);

// The names --columns takes, in the order of the book's fields first.
const std::vector<std::string>& csv_column_names();

// A contact as read, before it is laid out in an entry's ten fields.
struct Contact {
    enum class Kind { Home, Mobile, Work, HomeFax, WorkFax, Other };
    struct Value {
        Kind kind;
        std::string text;
        std::string label; // what the file called it, for the notes
        // An e-mail address whose place is Other (the book's own exports say
        // which), before the e-mail fields.
        bool inOther = false;
        // How the file prefers it to the others of its kind (a vCard's
        // PREF): 1 first; 0 not said, after those it prefers.
        unsigned preference = 0;
    };
    // A value with no field of its own (an address, a birthday, a web
    // page), for a labelled line of the notes: "Birthday: 1970-01-01".
    struct Detail {
        std::string label;
        std::string text;
    };
    std::string where; // "card 3", "row 5"
    std::string fullName, given, middle, family, display, nickname, organisation;
    std::string prefix, suffix; // of the name: "Dr.", "Herr"; "Jr.", "PhD"
    // The book's own vCard export says the entry had no name: none is
    // made from the nickname or the e-mail address.
    bool nameless = false;
    std::vector<Value> phones;
    std::vector<Value> emails;
    std::vector<std::string> notes;
    std::vector<Detail> details;
    // What the contact held that is left out on purpose, by kind ("photos",
    // "keys", ...): how many, and the names of the properties.
    struct LeftOut {
        std::size_t count = 0;
        std::set<std::string> names;
    };
    std::map<std::string, LeftOut> leftOut;
    std::size_t heldChars = 0; // of every value and note so far, against a book's room
    // An entry as a book holds it, read from the book's own CSV or JSON
    // export: laid out as it is, each text in its field, the name even when
    // empty.
    std::optional<Entry> stored;
};

// Lines said of each card or row are held only so far: a file of a
// million damaged contacts costs no more than one of a thousand, and the
// summary shows the first fifty and counts the rest.
inline constexpr std::size_t kNoticesKept = 1000;
// `line` after `lines`, or counted in `leftOut` once kNoticesKept are held.
void keep_notice(std::vector<std::string>& lines, std::size_t& leftOut, std::string line);
// The lines past kNoticesKept counted in `leftOut`, no longer held.
void keep_notices(std::vector<std::string>& lines, std::size_t& leftOut);

// The contacts of a file, and what the reading found to say of the file
// as a whole.
struct Reading {
    std::vector<Contact> contacts;
    std::vector<std::string> notices;
    std::size_t noticesLeftOut = 0; // lines said of single cards past kNoticesKept
};

struct ImportReport {
    EntryTable entries;
    std::size_t contactsRead = 0;
    std::size_t valuesMoved = 0;
    std::size_t skipped = 0;
    std::size_t detailsKept = 0;   // labelled lines written to the notes
    std::size_t detailsLeftOut = 0; // for want of room in the book
    std::size_t invisibleDropped = 0; // formatting characters no one sees, dropped from the values
    // One line for every card or row where something was moved, replaced,
    // skipped or could not be kept.
    std::vector<std::string> notices;
    std::size_t noticesLeftOut = 0;
    // Refuse: every field that holds a character a book cannot store (the
    // first kNoticesKept, and how many more). The import writes nothing
    // when there is any.
    std::vector<std::string> unstorable;
    std::size_t unstorableLeftOut = 0;
    std::size_t unstorableCount() const { return unstorable.size() + unstorableLeftOut; }
};

class ImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A file of more contacts than one book can hold, even as empty entries.
class TooManyContacts : public ImportError {
public:
    using ImportError::ImportError;
};

// Told, while a file is made into text of its own (UTF-16 as UTF-8), how
// far into its bytes that has read: what lies before is not looked at
// again, so that the caller may let go of the file's pages there.
using BytesRead = std::function<void(std::size_t)>;

// The contacts of `bytes`. Throws ImportError when the file is neither a
// vCard file nor a CSV file with known columns, or holds more contacts
// than `maxEntries` (it stops reading then).
Reading read_contacts(std::string_view bytes, const ImportOptions& options, const BytesRead& read = {});

// Lays the contacts out in entries: each value in the field of its kind,
// else in Other, else appended to Misc / Notes as "Also: ...", and the
// details as labelled lines of the notes while the book has room.
ImportReport to_entries(const Reading& reading, const ImportOptions& options);

// The contacts of `bytes` one at a time, to `each`, in one pass over the
// file however many it holds (only `maxEntries` stops it), with what the
// reading found to say of the file as a whole.
// A CSV of unknown character set is read as UTF-8 until a row is not: then
// `restart` is called and every contact comes again, read in the code page
// its text is (told by the text, else Windows-1252). `charset` in the
// result says which it was, for a second reading to take at once
// (ImportOptions::found).
struct EachContact {
    std::vector<std::string> notices;
    std::size_t noticesLeftOut = 0;
    std::optional<TextCharset> charset;
};
EachContact each_contact(std::string_view bytes, const ImportOptions& options,
                         const std::function<void(Contact&&)>& each, const std::function<void()>& restart,
                         const BytesRead& read = {});

// Contacts laid out one at a time, each whole with its details (as many as
// `options.room` takes), for an import that fills one book after another.
// The report gathers every notice; it keeps no entries.
class EntryLayout {
public:
    explicit EntryLayout(ImportOptions options) : options_(std::move(options)) {}
    // Nothing when the contact is skipped.
    std::optional<Entry> add(const Contact& contact);
    // The lines said of all of them (what was left out on purpose, the
    // invisible characters dropped), once the last is added.
    const ImportReport& finish();
    const ImportReport& report() const { return report_; }

private:
    std::optional<Entry> layOut(const Contact& contact);

    ImportOptions options_;
    ImportReport report_;
    std::map<std::string, Contact::LeftOut> leftOut_;
};

// Adds `incoming` to `book` by the book's one merge, two-way: a contact
// already there is not added twice; one of the same name whose values do
// not clash is that entry, which takes the values it lacks (a value where
// the entry holds another goes to its notes, labelled); one whose values
// clash is added beside it, and said.
struct MergeReport {
    static constexpr std::size_t kNoticesKept = contacts::kNoticesKept;
    std::size_t added = 0, duplicates = 0, merged = 0;
    std::vector<std::string> notices; // the first kNoticesKept
    std::size_t noticesLeftOut = 0;   // and how many more there were
    void note(const std::string& line) { keep_notice(notices, noticesLeftOut, printable(line)); }
    // Another merge's notices after these, kept the same way.
    void take_notices(const MergeReport& other)
    {
        for (const std::string& n : other.notices) note(n);
        noticesLeftOut += other.noticesLeftOut;
    }
};
MergeReport merge_into(EntryTable& book, const EntryTable& incoming, const MergeRules& rules = {});
// One contact so, for an import that takes them one at a time: `people`
// matches over `book` (many to one) and follows its changes.
struct MergeStep {
    enum class Kind { There, Merged, Added };
    Kind kind;
    std::size_t row; // the row of `book` it is
    Entry before = {}; // Merged: the row as it was
};
MergeStep merge_one(EntryTable& book, PeopleMatcher& people, const Entry& in, const MergeRules& rules,
                    MergeReport& report);

} // namespace zarnu::contacts
