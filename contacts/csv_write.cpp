#include "contacts/detail.hpp"
#include "contacts/export.hpp"

namespace zarnu::contacts {

// Other holds a phone number, or an address an import had no e-mail field
// left for: each has its column, so that no address book takes an address
// for a number and an import puts it back in Other.
const std::vector<std::string> kCsvColumns = {"Name",     "Home Phone",  "Mobile Phone", "Work Phone",
                                              "Other",    "Home Fax",    "Work Fax",     "Home E-Mail",
                                              "Work E-Mail", "Other E-Mail", "Notes"};


namespace {

std::string csv_field(const std::string& f)
{
    std::string v = f == kNoneEntered ? std::string() : f;
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}


} // namespace

std::string to_csv(const EntryTable& entries)
{
    std::string out;
    for (std::size_t k = 0; k < kCsvColumns.size(); ++k) out += (k ? "," : "") + kCsvColumns[k];
    out += "\r\n";
    constexpr std::size_t kOther = 4, kWorkEmail = 8;
    for (const Entry& e : entries) {
        const bool otherEmail = detail::looks_like_email(e.fields[kOther]);
        for (std::size_t k = 0; k < kEntryFields; ++k) {
            out += (k ? "," : "") + (k == kOther && otherEmail ? std::string() : csv_field(e.fields[k]));
            if (k == kWorkEmail) out += "," + (otherEmail ? csv_field(e.fields[kOther]) : std::string());
        }
        out += "\r\n";
    }
    return out;
}


} // namespace zarnu::contacts
