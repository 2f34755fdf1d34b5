/*
 * Turns a whole book, or one entry's fields, into indented JSON text that ends in a newline. Both
 * public functions go through entry_json for the fields and dump for the text, so an entry looks
 * the same in either export. The objects are ordered ones: keys come out in the order the code
 * assigns them.
 */
#include <nlohmann/json.hpp>

#include "contacts/detail.hpp"
#include "contacts/export.hpp"

namespace zarnu::contacts {

// A key's position is its field number, so this list must keep the order of Field; stored_entry
// reads exports back by the same table.
const std::array<const char*, kEntryFields> detail::kJsonKeys = per_field<const char*>({
    "name", "home_phone", "mobile_phone", "work_phone", "other", "home_fax", "work_fax", "home_email",
    "work_email", "notes"});

namespace {

using detail::kJsonKeys;
using enum detail::Field;


nlohmann::ordered_json entry_json(const std::vector<std::string>& fields)
{
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    for (std::size_t k = 0; k < kEntryFields; ++k) {
        // A list shorter than kEntryFields gives null for the fields it lacks, which stored_entry
        // passes over on reading.
        e[kJsonKeys[k]] = k < fields.size() ? nlohmann::ordered_json(fields[k]) : nlohmann::ordered_json(nullptr);
        // Other is the one field that may hold either a number or an
        // address: what it holds is said beside its exact text.
        if (k != Other) continue;
        if (k >= fields.size() || fields[k].empty() || fields[k] == kNoneEntered) e["other_kind"] = nullptr;
        else e["other_kind"] = detail::looks_like_email(fields[k]) ? "email" : "phone";
    }
    return e;
}

std::string dump(const nlohmann::ordered_json& j)
{
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}


} // namespace

std::string to_json(const BookHeader& h, const EntryTable& entries)
{
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["name"] = h.BookName;
    j["user"] = h.UserName;
    j["date_created"] = h.DateCreated;
    j["time_created"] = h.TimeCreated;
    // Says only whether a password is set; the password itself stays out of the export.
    j["has_password"] = !h.Password.empty();
    j["entries"] = nlohmann::ordered_json::array();
    for (const Entry& e : entries) j["entries"].push_back(entry_json({e.fields.begin(), e.fields.end()}));
    return dump(j);
}

std::string entry_to_json(const std::vector<std::string>& fields)
{
    return dump(entry_json(fields));
}


} // namespace zarnu::contacts
