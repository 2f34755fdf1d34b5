// entry: one entry file, in the export formats.
#include "commands.hpp"
#include "contacts/export.hpp"
#include "files.hpp"

namespace zarnu::cli {

namespace {

// Looks the format up in the export table and lets it turn the entry's fields into text. The name
// is checked before the file is opened, so a wrong one is a usage error whatever the file holds.
Exit entry(const Args& a)
{
    const std::string format = a.value("--format").value_or("json");
    const contacts::ExportFormat* writer = contacts::export_format(format);
    if (!writer) usage_error("--format must be " + contacts::export_format_list());
    write_output(a, writer->entry(read_entry_file(a.file("entry file"))));
    return Exit::Ok;
}

const std::string kFormats = contacts::export_format_choices();
// Must stay below kFormats, since strings of one file are built in order of declaration.
const std::string kSynopsis = "entry ENTRY.qdn [--format " + kFormats + "] [-o OUT] [--force]";

const OptionHelp kOptions[] = {
    {"--format", kFormats, "the output's format (json when not given)"}, kOutputOption, kForceOption};

} // namespace

const Command entry_command{"entry", kSynopsis,
                            "Prints one entry file (.qdn, as Save As Entry writes it): JSON by default.", kOptions,
                            entry};

} // namespace zarnu::cli
