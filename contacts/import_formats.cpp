// The import formats, each by the name --format takes, with the file names
// its files have.
#include "contacts/detail.hpp"
#include "contacts/import.hpp"

namespace zarnu::contacts {

const std::vector<ImportFormat>& import_formats()
{
    using Format = ImportOptions::Format;
    static const std::vector<ImportFormat> formats = {
        // Tab-separated files are read as CSV, their delimiter told by the header row.
        {"csv", Format::Csv, {}, {".csv", ".tsv", ".tab"}},
        // A jCard is read as the vCard it stands for.
        {"vcard", Format::Vcard, {".vcf", ".vcard"}, {".json"}},
        {"ldif", Format::Ldif, {".ldif", ".ldi"}, {}},
    };
    return formats;
}

const ImportFormat* import_format(const std::string& name) { return detail::format_named(import_formats(), name); }

std::string import_format_list() { return detail::spoken_list(detail::format_names(import_formats())); }
std::string import_format_choices() { return detail::choice_list(detail::format_names(import_formats())); }

std::string import_format_abouts()
{
    std::vector<std::string> abouts;
    for (const ImportFormat& f : import_formats()) {
        std::string endings;
        for (const auto* list : {&f.named, &f.told})
            for (const std::string& e : *list) endings += (endings.empty() ? "" : " ") + e;
        abouts.push_back(std::string(f.name) + " (" + endings + ")");
    }
    return detail::spoken_list(abouts);
}

std::string import_format_named_list()
{
    std::vector<std::string> named;
    for (const ImportFormat& f : import_formats()) named.insert(named.end(), f.named.begin(), f.named.end());
    return detail::spoken_list(named);
}

ImportOptions::Format import_format_of_name(const std::string& file)
{
    const std::string lowered = detail::lower(file);
    for (const ImportFormat& f : import_formats())
        for (const std::string& ending : f.named)
            if (lowered.ends_with(ending)) return f.format;
    return ImportOptions::Format::Auto;
}

} // namespace zarnu::contacts
