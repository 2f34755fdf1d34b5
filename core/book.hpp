#pragma once
// The records of a phone book and the layouts of its texts.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/entry_table.hpp"

namespace zarnu {

inline constexpr const char* kNoneEntered = "(None Entered)";
inline constexpr std::size_t kHeaderFields = 5;
inline constexpr std::size_t kEntryFields = 10;

// A table of one value for each of an entry's fields, in their order. A
// std::array given fewer values fills the rest with nulls and compiles; this
// does not compile unless it is given exactly kEntryFields, so that a field
// added to the count cannot leave a table short.
template <class T, std::size_t N>
constexpr std::array<T, kEntryFields> per_field(T (&&values)[N])
{
    static_assert(N == kEntryFields, "a table of the entry's fields holds one value for each field");
    // (Of a table of the wrong size, as many as fit: the assertion is its
    // one error.)
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<T, kEntryFields>{std::move(values[I])...};
    }(std::make_index_sequence<(N < kEntryFields ? N : kEntryFields)>{});
}

struct BookHeader {
    std::string BookName;
    std::string UserName;
    std::string Password; // empty: the book has no password
    std::string DateCreated;
    std::string TimeCreated;

    std::array<std::string, kHeaderFields> fields() const
    {
        return {BookName, UserName, Password, DateCreated, TimeCreated};
    }
    bool operator==(const BookHeader&) const = default;
};

struct Entry {
    // Name, Home Phone, Mobile Phone, Work Phone, Other, Home Fax, Work Fax,
    // Home E-Mail, Work E-Mail, Misc / Notes.
    std::array<std::string, kEntryFields> fields;
    bool operator==(const Entry&) const = default;
};

using EntryTable = BasicEntryTable<Entry>;

// Field labels in the editor's order, for tools that present entries.
extern const std::array<const char*, kEntryFields> kEntryFieldLabels;
// The fields' names as messages and notes name them ("Mobile Phone").
extern const std::array<const char*, kEntryFields> kEntryFieldNames;

std::string header_text(const BookHeader& header);
std::string book_text(const BookHeader& header, const EntryTable& entries);
std::string entry_text(const Entry& entry);
// The same as field lists, as write_field_file takes them: the header's
// five fields, then each entry's ten.
std::vector<std::string> book_fields(const BookHeader& header, const EntryTable& entries);
std::vector<std::string> entry_fields(const Entry& entry);

struct ParsedBook {
    BookHeader header;
    EntryTable entries;
    // The elements of a last, incomplete group that were not read as an
    // entry (0 for a book read whole): a book another program ended in an
    // empty field is read one entry short, its last "~" taken as the end.
    std::size_t incompleteFields = 0;
};

// From split elements: nullopt when fewer than the five header fields.
// Elements of a last, incomplete group of ten are ignored, and counted.
std::optional<ParsedBook> parse_book_elements(const std::vector<std::string>& elements);
std::optional<ParsedBook> parse_book_elements(std::vector<std::string>&& elements);
// What the readers of a book say of one read short, after "the last entry"
// or a name for it: "is incomplete (9 of its 10 fields), so it was not read".
std::string incomplete_entry_words(std::size_t fields);

// Splits at "~" with the same rules as the field splitter; nullopt when the
// split fails.
std::optional<std::vector<std::string>> split_fields(const std::string& text);

// An entry file holds nine or ten elements: with nine the tenth field is
// absent (an entry whose notes were empty). The one statement of the rule.
bool is_entry_element_count(std::size_t elements);

// True when a field can be stored and read back unchanged: no separator and
// every character encipherable.
bool is_storable_field(const std::string& text);

} // namespace zarnu

namespace zarnu {

// The first of `candidates` that a book can store (see is_storable_field);
// the last one when none can.
std::string first_storable(const std::vector<std::string>& candidates);

} // namespace zarnu
