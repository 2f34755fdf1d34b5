// The export formats, each by the name --format takes.
#include "contacts/export.hpp"
#include "contacts/detail.hpp"

namespace zarnu::contacts {

namespace {
// One static table ties each format's name to its writers and description; the lookup and the
// lists for help all read it, so a new row reaches them all. CSV and vCard write a single entry
// through their book writers, as a table of one that entry_of fills.
Entry entry_of(const std::vector<std::string>& fields)
{
    Entry e;
    // Nine fields leave Notes as Entry starts it; fields past kEntryFields are dropped.
    for (std::size_t k = 0; k < fields.size() && k < kEntryFields; ++k) e.fields[k] = fields[k];
    return e;
}
} // namespace

const std::vector<ExportFormat>& export_formats()
{
    // Static, because export_format hands out pointers into this vector.
    static const std::vector<ExportFormat> formats = {
        {"json", to_json, entry_to_json, "JSON (the texts as stored)"},
        {"csv", [](const BookHeader&, const EntryTable& t) { return to_csv(t); },
         [](const std::vector<std::string>& f) { return to_csv({entry_of(f)}); }, "CSV (RFC 4180, with a header row)"},
        {"vcard", [](const BookHeader&, const EntryTable& t) { return to_vcard(t); },
         [](const std::vector<std::string>& f) { return to_vcard({entry_of(f)}); }, "vCard 3.0"},
    };
    return formats;
}

// The match is exact, case included; an unknown name gives nullptr.
const ExportFormat* export_format(const std::string& name) { return detail::format_named(export_formats(), name); }

std::string export_format_list() { return detail::spoken_list(detail::format_names(export_formats())); }
std::string export_format_choices() { return detail::choice_list(detail::format_names(export_formats())); }

std::string export_format_abouts()
{
    std::vector<std::string> abouts;
    for (const ExportFormat& f : export_formats()) abouts.emplace_back(f.about);
    return detail::spoken_list(abouts);
}

namespace detail {

std::string spoken_list(const std::vector<std::string>& names)
{
    std::string out;
    // The last name is tested after the first, so one name stands alone, two give "a or b" and
    // three "a, b or c".
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return out;
}

std::string choice_list(const std::vector<std::string>& names)
{
    std::string out;
    // The bar goes before every name but the first, so none trails; no names give an empty string.
    for (std::size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : "|") + names[i];
    return out;
}

} // namespace detail

} // namespace zarnu::contacts
