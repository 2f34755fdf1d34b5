#include "contacts/detail.hpp"
#include "contacts/export.hpp"

namespace zarnu::contacts {

namespace {

using enum detail::Field;

// Each field's column. Other holds a phone number, or an address an import
// had no e-mail field left for: each has its column (the address's after
// Work E-Mail), so that no address book takes an address for a number and
// an import puts it back in Other.
const std::array<const char*, kEntryFields> kCsvColumns = per_field<const char*>({
    "Name", "Home Phone", "Mobile Phone", "Work Phone", "Other", "Home Fax", "Work Fax", "Home E-Mail",
    "Work E-Mail", "Notes"});
constexpr const char* kOtherEmailColumn = "Other E-Mail";

std::string csv_field(const std::string& f)
{
    std::string v = f == kNoneEntered ? std::string() : f;
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) {
        // Doubled, so that the quote does not end the field: a"b goes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}


} // namespace

std::vector<std::string> detail::own_csv_header()
{
    std::vector<std::string> out;
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        out.emplace_back(kCsvColumns[k]);
        if (k == WorkEmail) out.emplace_back(kOtherEmailColumn);
    }
    return out;
}

std::string to_csv(const EntryTable& entries)
{
    std::string out;
    const std::vector<std::string> header = detail::own_csv_header();
    for (std::size_t k = 0; k < header.size(); ++k) out += (k ? "," : "") + header[k];
    out += "\r\n";
    for (const Entry& e : entries) {
        const bool otherEmail = detail::looks_like_email(e.fields[Other]);
        for (std::size_t k = 0; k < kEntryFields; ++k) {
            out += (k ? "," : "") + (k == Other && otherEmail ? std::string() : csv_field(e.fields[k]));
            if (k == WorkEmail) out += "," + (otherEmail ? csv_field(e.fields[Other]) : std::string());
        }
        out += "\r\n";
    }
    return out;
}


} // namespace zarnu::contacts
