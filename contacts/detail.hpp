#pragma once
// What the files of the contacts library share among themselves: text
// helpers, the character sets, and each format's reader. Not for use
// outside contacts/.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/import.hpp"

namespace zarnu::contacts::detail {

using Kind = Contact::Kind;

// The entry's fields by name, in the book's order.
enum Field : std::size_t { Name, HomePhone, Mobile, WorkPhone, Other, HomeFax, WorkFax, HomeEmail, WorkEmail, Notes };
static_assert(Notes + 1 == kEntryFields, "a name for each of the entry's fields");
// The head of the vCard property each field's value is written as
// (vcard_write.cpp); none for the name and the notes, which are written
// their own way.
extern const std::array<const char*, kEntryFields> kFieldProperties;
// An e-mail address in Other, as the export and a card's patch write it,
// marked so that the import puts it back in Other.
inline constexpr const char* kOtherEmailHead = "EMAIL;TYPE=INTERNET,OTHER;X-ZARNU-FIELD=OTHER";

std::string lower(std::string_view s);
// Names as a sentence lists them ("json, csv or vcard") or as a usage line
// gives a choice of them ("json|csv|vcard").
std::string spoken_list(const std::vector<std::string>& names);
std::string choice_list(const std::vector<std::string>& names);
// A format table's row by its --format name, and its names in order
// (export_formats.cpp, import_formats.cpp).
template <class Format>
const Format* format_named(const std::vector<Format>& table, const std::string& name)
{
    for (const Format& f : table)
        if (name == f.name) return &f;
    return nullptr;
}
template <class Format>
std::vector<std::string> format_names(const std::vector<Format>& table)
{
    std::vector<std::string> names;
    names.reserve(table.size());
    for (const Format& f : table) names.emplace_back(f.name);
    return names;
}
std::string trim(std::string_view s);
bool starts_with_ci(std::string_view s, std::string_view prefix);

// --- character sets (charsets.cpp)
std::string from_cp1252(std::string_view bytes);
std::string from_latin1(std::string_view bytes);
std::string from_latin9(std::string_view bytes);
// `read`: told how far into `bytes` the text is read, a piece at a time.
std::string from_utf16(std::string_view bytes, bool bigEndian, const BytesRead& read = {});
std::optional<std::string> iconv_convert(std::string_view bytes, const std::string& from, const std::string& to);
#ifdef _WIN32
// The system's code pages where there is no iconv (code_pages_win.cpp).
std::optional<unsigned> windows_code_page(std::string name);
std::optional<std::string> windows_convert(std::string_view bytes, const std::string& charset);
bool windows_knows(const std::string& charset);
#endif
// A value in the named character set as UTF-8; nullopt for one not known.
std::optional<std::string> decode_charset(std::string_view bytes, std::string charset);
// A file that starts with a UTF-16 byte order mark (or plainly is UTF-16)
// as UTF-8; nullopt when it is not one. (A UTF-8 one is read where it lies.)
std::optional<std::string> decode_unicode(std::string_view bytes, const BytesRead& read = {});
// The code page of text that is not UTF-8, from a sample of it, by
// uchardet: "windows-1252" for the Latin-1 family, another Windows or ISO
// code page of a script when it is plainly that; nothing when the sample
// is too small to tell or the guess is not one to store letters on.
std::optional<std::string> detect_code_page(std::string_view sample);
// Whether this build has the detector.
bool has_code_page_detector();
// What detect_code_page tells of a sample, in the summary's words; nothing
// when the text does not plainly tell (or is plainly Windows-1252).
std::optional<TextCharset> told_by_text(std::string_view sample);
// Windows-1252, the book's own, for 8-bit text nothing else tells.
TextCharset book_code_page();
// How much of a file its code page is told from.
inline constexpr std::size_t kCodePageSample = std::size_t{1} << 20;
// Whether this build has ICU's transforms (the Windows build has none).
bool has_icu();
// Greek and Cyrillic letters as the Latin ones the book would keep of ICU's
// transforms (latin_letters.cpp), for a build without ICU.
std::string latin_by_table(const std::string& text);
// Every character a book cannot store replaced by its nearest Windows-1252
// form, else "?"; "~" becomes "-".
std::string transliterate(const std::string& text);

// --- the readers (vcard_read.cpp, csv_read.cpp)
// The most text one book holds: a contact whose values pass it could never
// be stored, and reading its values stops there.
inline constexpr std::size_t kBookRoom = kMaxTextChars;

// No contacts file has rows, properties or values this wide (the widest
// exports have a few hundred columns). Past these the reading stops, so
// that a hostile file cannot make it hold millions of small strings.
inline constexpr std::size_t kMaxCellsPerRow = 5000;
inline constexpr std::size_t kMaxParameters = 1000;   // of one vCard property
inline constexpr std::size_t kMaxValues = 1000;       // parts of one structured value
// Thrown by the splitters when a limit is passed: the reader names the card.
struct TooWide {
    std::string what;
};
// Adds a phone number or an e-mail address (`list`) or counts a note, and
// throws ImportError naming the contact once its values pass a book's room.
void hold(Contact& c, std::size_t chars);
void add_value(Contact& c, std::vector<Contact::Value>& list, Contact::Value value);
// Adds a detail (an address, a birthday) while the contact's values leave
// room for it; past that it is counted as left out, never an error.
void add_detail(Contact& c, std::string label, std::string text);
// Counts something a contact holds that the book leaves out on purpose.
void left_out(Contact& c, const std::string& kind, const std::string& property = {});
// Every line break (LF, CR or CR LF) as the editor stores one: CR LF.
std::string with_crlf_breaks(std::string_view text);
// Stops a reader that has found more contacts than a book can hold.
[[noreturn]] void too_many(std::size_t max);
bool looks_like_vcard(std::string_view text);
// A file that is plainly vCard though its first BEGIN:VCARD is lost: its
// first lines are vCard properties (VERSION:, FN:, N:, TEL:) and it has an
// END:VCARD.
bool looks_like_damaged_vcard(std::string_view text);
// Where a reader puts each contact: into the Reading it returns, or, for a
// reading of a whole file in one pass, to a sink one at a time.
using ContactSink = std::function<void(Contact&&)>;
// `charset`: the one --encoding names for 8-bit text without its own.
Reading read_vcard(std::string_view text, std::size_t maxEntries, const ContactSink* sink = nullptr,
                   const std::string& charset = {});
// Whether the vCard reader takes a property of that name (upper case, as
// the line reader gives it) into an entry: FN, N, TEL, ADR, NOTE and the
// like; a photo, a key or an X- property it leaves out.
bool is_taken_property(const std::string& name);
// How a CSV's 8-bit cells are read: in the code page `taken` names, else
// as UTF-8, where `checkUtf8` throws NotUtf8 at the first row that is not
// (so that the caller reads again in the code page the text is, having
// paid only for the rows read). `told`: the code page is --encoding's.
struct CsvCharset {
    TextCharset taken;
    bool checkUtf8 = false;
    bool told = false;
};
struct NotUtf8 {
    std::size_t offset; // where the row that is not begins
};
// LDIF (ldif_read.cpp): records of people, their first line "dn:".
// `charset`: the one --encoding names for 8-bit text, which LDIF's values
// should not hold (they are UTF-8 or base64).
bool looks_like_ldif(std::string_view text);
Reading read_ldif(std::string_view text, std::size_t maxEntries, const ContactSink* sink = nullptr,
                  const std::string& charset = {});
// jCard (jcard_read.cpp), the JSON form of vCard, each card read as the
// vCard it stands for.
bool looks_like_jcard(std::string_view text);
Reading read_jcard(std::string_view text, std::size_t maxEntries, const ContactSink* sink = nullptr);
// The book's own JSON export (json_read.cpp): a book's entries, or one
// entry file's, each read as the book held it. Its keys, in field order,
// are json_write.cpp's.
extern const std::array<const char*, kEntryFields> kJsonKeys;
bool looks_like_book_json(std::string_view text);
Reading read_book_json(std::string_view text, std::size_t maxEntries, const ContactSink* sink = nullptr);
// A JSON file that is no jCard, which is told as what it is (jcard_read.cpp).
bool looks_like_json(std::string_view text);
// xCard, the XML form, which is told and refused.
bool looks_like_xcard(std::string_view text);
// The header row of the book's own CSV export (csv_write.cpp), which the
// import knows again.
std::vector<std::string> own_csv_header();
// `columns` empty: the first row names the columns.
Reading read_csv(std::string_view text, std::size_t maxEntries, const std::vector<std::string>& columns,
                 const CsvCharset& charset, const ContactSink* sink = nullptr);
// The code page Outlook writes a CSV in, when the header row is Outlook's
// in a language whose CSV is not Windows-1252 (Polish: Windows-1250).
std::optional<std::string> outlook_code_page(std::string_view text);

// --- cards kept in step with their entries (card_patch.cpp)
struct CardReading {
    std::optional<Entry> entry;
    std::string problem; // why the book cannot take the card, when it cannot
    std::vector<std::string> notices;
};
// A card as the import lays it out in an entry.
CardReading card_entry(const std::string& text, ImportOptions options);
// A new card for an entry, with REV `rev` (none when empty).
std::string new_card(const Entry& entry, const std::string& uid, const std::string& rev);
// The card `original`, whose entry was `was`, changed so that its entry
// says `now`: the properties that the changed fields came from change (a
// number's line keeps its group and types, an address edited in the notes
// stays an address); every other line stays byte for byte; REV becomes `rev`.
std::string patch_card(const std::string& original, const Entry& was, const Entry& now, const std::string& rev,
                       const ImportOptions& options);
// A value that is an e-mail address, wherever it stands.
bool looks_like_email(const std::string& value);

} // namespace zarnu::contacts::detail
