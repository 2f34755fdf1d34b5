#pragma once
// A book's or an entry's plain text read back as the program reads the
// elements of a file: split at "~", then taken as a book or an entry.
#include <optional>
#include <string>
#include <vector>

#include "core/book.hpp"

namespace zarnu::test {

inline std::optional<ParsedBook> parsed_book(const std::string& plain)
{
    const auto elements = split_fields(plain);
    return elements ? parse_book_elements(*elements) : std::nullopt;
}

// An entry's fields, nine or ten; nothing for any other count.
inline std::optional<std::vector<std::string>> entry_elements(const std::string& plain)
{
    auto elements = split_fields(plain);
    if (!elements || !is_entry_element_count(elements->size())) return std::nullopt;
    return elements;
}

} // namespace zarnu::test
