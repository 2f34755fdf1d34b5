#pragma once
// One vCard property as the reader takes it apart: its name, types and
// parameters, and the escapes and structured parts of its value. For the
// files of contacts/ only.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarnu::contacts::detail {

struct Property {
    std::string name;                                       // upper case, without its group
    std::vector<std::string> types;                         // lower case
    std::vector<std::pair<std::string, std::string>> params; // lower-case names, values as written
    std::string_view value;                                 // into the line
};

Property parse_property(std::string_view line);
// A parameter's value, lower case and trimmed; empty when absent.
std::string param(const Property& p, std::string_view key);
bool has_type(const Property& p, std::string_view type);
// "=XX" is the byte XX; anything else stands as written.
std::string decode_quoted_printable(std::string_view v);
// vCard 3.0 and 4.0 escapes. vCard 2.1 escapes only the separator of
// structured values (`part`), but many of its writers escape commas as
// later versions do: "\," is a comma, and in a value that holds one, where
// the writer plainly escaped, "\\" and "\;" are a backslash and a semicolon.
// Other 2.1 backslashes stay as written (a phone's own card may hold them
// bare).
std::string unescape(std::string_view v, bool v21, bool part = false);
// Splits a structured value at unescaped `sep`, keeping escapes for
// unescape().
std::vector<std::string_view> split_structured(std::string_view v, char sep);
// The parts of a structured value (an address, an organisation), unescaped
// and joined by ", ", the empty ones left out.
std::string joined_parts(std::string_view raw, char sep, bool v21);
// "work phone" from the property's types, `what` alone without any.
std::string type_label(const Property& p, const char* what);
// What the book leaves out on purpose, by the kind the summary counts.
const char* kind_left_out(const std::string& name);
// The label of a detail's line in the notes; nullptr for other properties.
const char* detail_label(const std::string& name);
std::string address_label(const Property& p);

} // namespace zarnu::contacts::detail
