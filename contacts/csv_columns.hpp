#pragma once
// What each column of a CSV file holds, told by its header as the big
// address books write them. For the files of contacts/ only.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contacts/detail.hpp"

namespace zarnu::contacts::detail {

enum class Role { None, Skip, Name, Given, Middle, Family, Display, Nickname, Organisation, Phone, Email, Notes,
                  PairType, PairValue, Detail, DetailType, Prefix, Suffix };

struct Column {
    Role role = Role::None;
    Kind kind = Kind::Other;
    std::string label;      // Detail: the line's label; its group's, for a part of one
    std::string header;     // as written, for the summary
    bool emailPair = false; // PairType / PairValue: E-mail N rather than Phone N
    int pair = 0;
    const char* joiner = nullptr; // a part of a grouped detail (an address's street), joined by this
    bool formatted = false;       // the whole of its group, written out ("Address 1 - Formatted")
    bool loose = false;           // known by a word in it ("Email Home", "Phone Video"), not by its whole name
    const char* repeats = nullptr; // Skip: what the column says again of another, for the summary
};

// Fax, mobile, work or home, from a label ("Business Fax", "* Home").
Kind kind_from_label(const std::string& type, bool email);
// The column a header names; Role::None for one not known.
Column classify(const std::string& header);
// Outlook's column names in the languages it writes them in
// (csv_columns_outlook.cpp), each with its English name.
struct OutlookLanguage {
    const char* name;         // "German"
    const char* codePage;     // what that Outlook writes a CSV in, when not UTF-8
    std::vector<std::pair<const char*, const char*>> columns;
};
const std::vector<OutlookLanguage>& outlook_languages();
// A header without accents and in lower case.
std::string fold_header(std::string_view header);
// A header as names are matched: folded, and its letters and digits alone
// ("Telefon (privat)" as "telefonprivat").
std::string header_key(std::string_view header);
// Whether a header names a column an export zarnu-book knows writes
// (Outlook's in any of its languages, Thunderbird's, Google's), whether
// or not a book has a place for its values.
bool is_known_column(std::string_view header);
// The English name of one of those columns.
std::optional<std::string> outlook_english(std::string_view header);
// The language whose names the header row uses most (two at least).
const OutlookLanguage* outlook_language_of(const std::vector<std::string>& header);
// --columns: each name as the header a file would give it.
const std::vector<std::pair<std::string, std::string>>& column_headers();

} // namespace zarnu::contacts::detail
