// show: a book's header and entries as a person reads them.
#include <algorithm>

#include "commands.hpp"
#include "files.hpp"

namespace zarnu::cli {

namespace {

// "1. Name" and a line a field.
std::string entry_listing(std::size_t n, const Entry& e)
{
    std::size_t width = 0;
    for (const char* l : kEntryFieldLabels) width = std::max(width, std::string(l).size());
    std::string out = "\n" + std::to_string(n) + ". " + e.fields[0] + "\n";
    for (std::size_t k = 1; k < kEntryFields; ++k) {
        std::string label = kEntryFieldLabels[k];
        if (label.back() != ':') label += ':';
        const std::string indent(3 + width + 2, ' ');
        out += "   " + label + std::string(width + 2 - label.size(), ' ');
        // A note's later lines under its first (a book stores line breaks as CR LF).
        const std::string& value = e.fields[k];
        for (std::size_t at = 0; at <= value.size();) {
            std::size_t end = value.find('\n', at);
            if (end == std::string::npos) end = value.size();
            std::string line = value.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out += (at ? indent : "") + line + "\n";
            at = end + 1;
        }
    }
    return out;
}

std::string listing(const ParsedBook& b)
{
    std::string out = "Phone Book Name: " + b.header.BookName + "\nUser Name: " + b.header.UserName +
                      "\nDate Created: " + b.header.DateCreated + "\nTime Created: " + b.header.TimeCreated +
                      "\nEntries: " + std::to_string(b.entries.size()) + "\n";
    for (std::size_t i = 0; i < b.entries.size(); ++i) out += entry_listing(i + 1, b.entries[i]);
    return out;
}

// An entry file has no header and no password of its own: it is said to
// be one, and its entry shown as a book's are.
std::string entry_file_listing(const std::vector<std::string>& fields)
{
    Entry e;
    for (std::size_t k = 0; k < fields.size() && k < kEntryFields; ++k) e.fields[k] = fields[k];
    return "Entry File: one entry, as Save As Entry writes it (an entry file has no password)\n" +
           entry_listing(1, e);
}

Exit show(const Args& a)
{
    const BookOrEntry read = read_book_or_entry(a.file("book"), a.has("--password-stdin"));
    // What a locked book shows is its owner's alone; an entry file has no lock.
    write_output(a, read.book ? listing(*read.book) : entry_file_listing(read.entry),
                 read.book ? readers_of(read.book->header) : Readers::Anyone);
    return Exit::Ok;
}

constexpr OptionHelp kOptions[] = {kOutputOption, kPasswordOption, kForceOption};

} // namespace

const Command show_command{
    "show", "show BOOK.qdl [-o OUT] [--password-stdin] [--force]",
    "Prints a phone book's header (never its password) and every entry, field by\nfield; given an entry file (.qdn), "
    "says so and prints its entry.", kOptions, show};

} // namespace zarnu::cli
