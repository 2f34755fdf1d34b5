#pragma once
// Phone books to and from the formats other address books speak.
#include <stdexcept>
#include <string>
#include <vector>

#include "core/book.hpp"

namespace zarnu::contacts {

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exact stored texts, "(None Entered)" included.
std::string to_json(const BookHeader& header, const EntryTable& entries);
std::string entry_to_json(const std::vector<std::string>& fields);
// RFC 4180, CRLF rows, a header row; "(None Entered)" becomes an empty field.
std::string to_csv(const EntryTable& entries);
// vCard 3.0, one card an entry; empty and "(None Entered)" fields left out.
std::string to_vcard(const EntryTable& entries);

// The most entries a book can hold: its text passes the split limit of
// 32,766 characters beyond that, even with every field empty.
inline constexpr std::size_t kMaxBookEntries = 32766 / kEntryFields;

// Entries from CSV (columns found by the header names, case-insensitive)
// or vCard 3.0/4.0. Fields 2 to 10 left empty become "(None Entered)", as
// the editor stores them. Throws FormatError naming the row or card, and as
// soon as more than `max_entries` contacts are read.
EntryTable from_csv(const std::string& text, std::size_t max_entries = kMaxBookEntries);
EntryTable from_vcard(const std::string& text, std::size_t max_entries = kMaxBookEntries);

// The CSV header names, in entry field order.
extern const std::vector<std::string> kCsvColumns;

// vCard text escaping and line folding, exposed for tests.
std::string vcard_escape(const std::string& value);
std::string vcard_fold(const std::string& line);

} // namespace zarnu::contacts
