// entry: one entry file, in the export formats.
#include "commands.hpp"
#include "contacts/export.hpp"
#include "files.hpp"

namespace zarnu::cli {

namespace {

// Turns one entry file into text; a bad option or file leaves by a thrown Failure, so Ok is the
// only code returned.
Exit entry(const Args& a)
{
    const std::string format = a.value("--format").value_or("json");
    // Tested before the file is opened, so a mistyped format exits with 2 even when the file is
    // unreadable too.
    if (format != "json" && format != "csv" && format != "vcard") usage_error("--format must be json, csv or vcard");
    // Fails on a field count that is_entry_element_count rejects; the copy by index below has no
    // bounds check and relies on that.
    const std::vector<std::string> fields = read_entry_file(a.file("entry file"));
    Entry e;
    for (std::size_t k = 0; k < fields.size(); ++k) e.fields[k] = fields[k];
    // JSON takes the fields as read; the CSV and vCard writers take a table, so the entry goes in
    // as its single row.
    write_output(a, format == "json"  ? contacts::entry_to_json(fields)
                    : format == "csv" ? contacts::to_csv({e})
                                      : contacts::to_vcard({e}));
    return Exit::Ok;
}

constexpr OptionHelp kOptions[] = {
    {"--format", "json|csv|vcard", "the output's format (json when not given)"}, kOutputOption, kForceOption};

} // namespace

const Command entry_command{"entry", "entry ENTRY.qdn [--format json|csv|vcard] [-o OUT] [--force]",
                            "Prints one entry file (.qdn, as Save As Entry writes it): JSON by default.", kOptions,
                            entry};

} // namespace zarnu::cli
