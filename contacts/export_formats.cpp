// The export formats, each by the name --format takes.
#include "contacts/export.hpp"

namespace zarnu::contacts {

namespace {
Entry entry_of(const std::vector<std::string>& fields)
{
    Entry e;
    for (std::size_t k = 0; k < fields.size() && k < kEntryFields; ++k) e.fields[k] = fields[k];
    return e;
}
} // namespace

const std::vector<ExportFormat>& export_formats()
{
    static const std::vector<ExportFormat> formats = {
        {"json", to_json, entry_to_json},
        {"csv", [](const BookHeader&, const EntryTable& t) { return to_csv(t); },
         [](const std::vector<std::string>& f) { return to_csv({entry_of(f)}); }},
        {"vcard", [](const BookHeader&, const EntryTable& t) { return to_vcard(t); },
         [](const std::vector<std::string>& f) { return to_vcard({entry_of(f)}); }},
    };
    return formats;
}

const ExportFormat* export_format(const std::string& name)
{
    for (const ExportFormat& f : export_formats())
        if (name == f.name) return &f;
    return nullptr;
}

std::string export_format_list()
{
    std::string out;
    const auto& all = export_formats();
    for (std::size_t i = 0; i < all.size(); ++i)
        out += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + std::string(all[i].name);
    return out;
}

} // namespace zarnu::contacts
