// export: a book's entries as JSON, CSV or vCard, or as a folder of cards.
#include <iostream>

#include "commands.hpp"
#include "contacts/export.hpp"
#include "files.hpp"
#include "platform/file_io.hpp"

namespace zarnu::cli {

namespace {

// One card a file, named by its UID: the folder layout (a "vdir") that
// khard and other address books read.
void write_vdir(const Args& a, const std::string& dir, const EntryTable& entries, Readers readers)
{
    std::error_code ec;
    // A folder made for a locked book's cards is its owner's alone too.
    if (std::filesystem::create_directories(fs_path(dir), ec) && readers == Readers::OwnerOnly)
        std::filesystem::permissions(fs_path(dir), std::filesystem::perms::owner_all, ec);
    if (!std::filesystem::is_directory(fs_path(dir), ec)) fail(dir + ": cannot make the folder");
    const auto cards = contacts::to_vcard_cards(entries);
    const auto uids = contacts::vcard_uids(entries);
    // Every card's file is checked before the first is written, so that a
    // refusal leaves the folder as it was.
    for (std::size_t i = 0; i < cards.size(); ++i) check_output(a, dir + "/" + uids[i] + ".vcf", a.positional.at(0));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const std::string path = dir + "/" + uids[i] + ".vcf";
        try {
            write_file_atomically(path, cards[i], default_write_sink(), readers);
        } catch (const StoreError& e) {
            fail(path + ": " + e.what());
        }
    }
    std::cerr << "Wrote " << cards.size() << " cards to " << dir << "\n";
}

Exit export_book(const Args& a)
{
    const std::string& book = a.file("book");
    const auto format = a.value("--format");
    if (!format) usage_error("export needs --format " + contacts::export_format_list());
    const contacts::ExportFormat* writer = contacts::export_format(*format);
    if (!writer) usage_error("--format must be " + contacts::export_format_list());
    const auto dir = a.value("--vdir");
    if (dir && (*format != "vcard" || a.has("-o"))) usage_error("--vdir takes --format vcard and no -o");
    const ParsedBook b = read_book(book, a.has("--password-stdin"));
    if (dir) {
        write_vdir(a, *dir, b.entries, readers_of(b.header));
        return Exit::Ok;
    }
    write_output(a, writer->book(b.header, b.entries), readers_of(b.header));
    return Exit::Ok;
}

// The formats as the export table gives them.
const std::string kFormats = contacts::export_format_choices();
const std::string kFormatHelp = contacts::export_format_abouts();
const std::string kSynopsis = "export BOOK.qdl --format " + kFormats +
                              " [-o OUT] [OPTIONS]\n"
                              "export BOOK.qdl --format vcard --vdir FOLDER [OPTIONS]";

const OptionHelp kOptions[] = {
    {"--format", kFormats, kFormatHelp},
    kOutputOption,
    {"--vdir", "FOLDER", "with --format vcard: one card a file in FOLDER, named by its UID"},
    kPasswordOption,
    kForceOption};

} // namespace

const Command export_command{
    "export", kSynopsis,
    "Writes a phone book's entries for other programs. Each format, imported\n"
    "again, gives back the same book. A card's UID stays the same while its entry\n"
    "does, so a second --vdir export of an unchanged book changes no card.",
    kOptions, export_book};

} // namespace zarnu::cli
