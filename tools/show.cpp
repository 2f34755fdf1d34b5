// show: a book's header and entries as a person reads them.
#include <algorithm>

#include "commands.hpp"
#include "files.hpp"

namespace zarnu::cli {

namespace {

std::string listing(const ParsedBook& b)
{
    std::string out = "Phone Book Name: " + b.header.BookName + "\nUser Name: " + b.header.UserName +
                      "\nDate Created: " + b.header.DateCreated + "\nTime Created: " + b.header.TimeCreated +
                      "\nEntries: " + std::to_string(b.entries.size()) + "\n";
    std::size_t width = 0;
    for (const char* l : kEntryFieldLabels) width = std::max(width, std::string(l).size());
    for (std::size_t i = 0; i < b.entries.size(); ++i) {
        out += "\n" + std::to_string(i + 1) + ". " + b.entries[i].fields[0] + "\n";
        for (std::size_t k = 1; k < kEntryFields; ++k) {
            std::string label = kEntryFieldLabels[k];
            if (label.back() != ':') label += ':';
            const std::string indent(3 + width + 2, ' ');
            out += "   " + label + std::string(width + 2 - label.size(), ' ');
            // A note's later lines under its first (a book stores line breaks as CR LF).
            const std::string& value = b.entries[i].fields[k];
            for (std::size_t at = 0; at <= value.size();) {
                std::size_t end = value.find('\n', at);
                if (end == std::string::npos) end = value.size();
                std::string line = value.substr(at, end - at);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                out += (at ? indent : "") + line + "\n";
                at = end + 1;
            }
        }
    }
    return out;
}

Exit show(const Args& a)
{
    const ParsedBook book = read_book(a.file("book"), a.has("--password-stdin"));
    write_output(a, listing(book), readers_of(book.header));
    return Exit::Ok;
}

constexpr OptionHelp kOptions[] = {kOutputOption, kPasswordOption, kForceOption};

} // namespace

const Command show_command{
    "show", "show BOOK.qdl [-o OUT] [--password-stdin] [--force]",
    "Prints a phone book's header (never its password) and every entry, field by\nfield.", kOptions, show};

} // namespace zarnu::cli
