/*
 * Writes a table of entries as CSV text: one header row, then a row an entry, each field quoted
 * only where its characters call for it.
 */
#include "contacts/export.hpp"

namespace zarnu::contacts {

const std::vector<std::string> kCsvColumns = {"Name", "Home Phone", "Mobile Phone", "Work Phone", "Other",
                                              "Home Fax", "Work Fax", "Home E-Mail", "Work E-Mail", "Notes"};


namespace {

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

std::string to_csv(const EntryTable& entries)
{
    std::string out;
    for (std::size_t k = 0; k < kCsvColumns.size(); ++k) out += (k ? "," : "") + kCsvColumns[k];
    out += "\r\n";
    for (const Entry& e : entries) {
        // Cells meet their headers by position alone, so kEntryFields and kCsvColumns must agree
        // in length and order.
        for (std::size_t k = 0; k < kEntryFields; ++k) out += (k ? "," : "") + csv_field(e.fields[k]);
        out += "\r\n";
    }
    return out;
}


} // namespace zarnu::contacts
