#pragma once
// Phone books out to the formats other address books speak (import.hpp
// brings contacts in).
#include <stdexcept>
#include <string>
#include <vector>

#include "core/book.hpp"

namespace zarnu::contacts {

// The exact stored texts, "(None Entered)" included.
std::string to_json(const BookHeader& header, const EntryTable& entries);
std::string entry_to_json(const std::vector<std::string>& fields);
// RFC 4180, CRLF rows, a header row; "(None Entered)" becomes an empty field.
std::string to_csv(const EntryTable& entries);
// vCard 3.0, one card an entry; empty and "(None Entered)" fields left out.
std::string to_vcard(const EntryTable& entries);

// The CSV header names, in entry field order.
extern const std::vector<std::string> kCsvColumns;

// vCard text escaping and line folding, exposed for tests.
std::string vcard_escape(const std::string& value);
std::string vcard_fold(const std::string& line);

} // namespace zarnu::contacts
