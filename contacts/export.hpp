#pragma once
// Phone books out to the formats other address books speak (import.hpp
// brings contacts in).
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/book.hpp"

namespace zarnu::contacts {

// Every export format, by the name --format takes, in the order help and
// messages list them. The command line's help, its completion and the
// manual page name these (a test holds them to it).
struct ExportFormat {
    const char* name;
    std::string (*book)(const BookHeader& header, const EntryTable& entries);
    // One entry file's fields (nine of them when its notes were empty).
    std::string (*entry)(const std::vector<std::string>& fields);
    // What the help says it is: "CSV (RFC 4180, with a header row)".
    const char* about;
};
const std::vector<ExportFormat>& export_formats();
const ExportFormat* export_format(const std::string& name);
// "json, csv or vcard"
std::string export_format_list();
// "json|csv|vcard", as usage lines give the choices.
std::string export_format_choices();
// "JSON (the texts as stored), CSV (...) or vCard 3.0"
std::string export_format_abouts();

// The exact stored texts, "(None Entered)" included.
std::string to_json(const BookHeader& header, const EntryTable& entries);
std::string entry_to_json(const std::vector<std::string>& fields);
// RFC 4180, CRLF rows, a header row; "(None Entered)" becomes an empty field.
std::string to_csv(const EntryTable& entries);
// vCard 3.0, one card an entry; empty and "(None Entered)" fields left out.
// Each card has a UID made from the entry, the same at every export of an
// unchanged book.
std::string to_vcard(const EntryTable& entries);
std::vector<std::string> to_vcard_cards(const EntryTable& entries);
// One entry's card with the UID given (as the UID property holds it:
// "urn:uuid:..." or any other text).
std::string to_vcard_card(const Entry& entry, const std::string& uid);
std::vector<std::string> vcard_uids(const EntryTable& entries);
// N's family and given names: "Family, Given", else the last word and the rest.
std::pair<std::string, std::string> vcard_name_parts(const std::string& name);
// All of N's parts that a name holds: a title before it ("Dr.", "Herr") and
// a suffix after it ("Jr.", "PhD") that are plainly such, and the family
// and given names of the rest as vcard_name_parts gives them.
struct VcardName {
    std::string family, given, prefix, suffix;
};
VcardName vcard_name(const std::string& name);

// vCard text escaping and line folding, exposed for tests.
std::string vcard_escape(const std::string& value);
std::string vcard_fold(const std::string& line);

} // namespace zarnu::contacts
