// Changes a book as the window program does, for the tests of the command
// line that need a book edited between two runs:
//   book_edit BOOK.qdl set NAME FIELD VALUE   (FIELD: 1 home phone ... 9 notes)
//   book_edit BOOK.qdl add NAME [FIELD=VALUE ...]
//   book_edit BOOK.qdl remove NAME
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/book.hpp"
#include "core/field_file.hpp"
#include "platform/rtf_text_store.hpp"

using namespace zarnu;

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: book_edit BOOK.qdl set|add|remove NAME ...\n";
        return 2;
    }
    const std::string path = argv[1], what = argv[2], name = argv[3];
    RtfTextStore store;
    const FieldFile file = read_field_file(store, path, Cipher::Shift);
    auto book = file.ok() ? parse_book_elements(file.fields) : std::nullopt;
    if (!book) {
        std::cerr << path << ": not a book\n";
        return 1;
    }
    auto named = [&]() -> Entry* {
        for (Entry& e : book->entries)
            if (e.fields[0] == name) return &e;
        std::cerr << path << ": no entry " << name << "\n";
        std::exit(1);
    };
    if (what == "set" && argc == 6) {
        named()->fields[static_cast<std::size_t>(std::stoi(argv[4]))] = argv[5];
    } else if (what == "remove" && argc == 4) {
        named();
        EntryTable kept;
        for (const Entry& e : book->entries)
            if (e.fields[0] != name) kept.push_back(e);
        book->entries = kept;
    } else if (what == "add") {
        Entry e;
        e.fields.fill(kNoneEntered);
        e.fields[0] = name;
        for (int i = 4; i < argc; ++i) {
            const std::string arg = argv[i];
            const auto eq = arg.find('=');
            e.fields[static_cast<std::size_t>(std::stoi(arg.substr(0, eq)))] = arg.substr(eq + 1);
        }
        book->entries.push_back(e);
    } else {
        std::cerr << "book_edit: unknown change " << what << "\n";
        return 2;
    }
    const WrittenFile written = write_book_file(store, path, book->header, book->entries);
    if (!written.ok()) {
        std::cerr << path << ": " << written.reason << "\n";
        return 1;
    }
    return 0;
}
