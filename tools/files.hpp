// Books, entry files and outputs as zarnu-book reads and writes them:
// through the program's own store and field-file reader, with the messages
// a command line gives (the file named, the exit code set).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "contacts/book_set.hpp"
#include "platform/utf8_path.hpp"
#include "core/book.hpp"
#include "core/split.hpp"
#include "core/text_store.hpp"

namespace zarnu::cli {

// A book's text, closed by its separator, stays under the limit (the one a
// set of books is planned by).
inline constexpr std::size_t kMaxBookText = contacts::kSetBookLimit;

inline constexpr OptionHelp kOutputOption{"-o", "OUT", "write to OUT rather than to standard output (\"-\": standard output)"};
inline constexpr OptionHelp kForceOption{"--force", "", "replace OUT when it exists (never the file read)"};
inline constexpr OptionHelp kPasswordOption{"--password-stdin", "",
                                            "read the book's password from one line of standard input"};

// "-" is standard input, where the system lets a path name it.
std::string input_path(const std::string& given);

// A book as the program reads it; a locked one only with its password,
// asked for (or read from standard input) before its entries are deciphered.
// An entry file is refused, said to be one.
ParsedBook read_book(const std::string& path, bool password_stdin);
inline constexpr const char* kEntryFileNotABook =
    "an entry file (one entry, as Save As Entry writes it), not a phone book";
// A book, or an entry file's fields (which have no password of their own).
struct BookOrEntry {
    std::optional<ParsedBook> book;
    std::vector<std::string> entry;
};
BookOrEntry read_book_or_entry(const std::string& path, bool password_stdin);
// The same in two steps, for a command that must know the password is
// right before it does anything else: the password asked for and checked
// (empty for a book without one), then the book read with it.
std::string book_password(const std::string& path, bool password_stdin);
ParsedBook read_book_with(const std::string& path, const std::string& password);
// The header of the book at `path`, read without its entries; nothing when
// the file holds no book or cannot be read.
std::optional<BookHeader> peek_header(const std::string& path);
// Another book of a split address book (BOOK-2.qdl of BOOK.qdl): read with
// the password already given for the first, and refused unless its header
// is that book's.
ParsedBook read_book_like(const std::string& path, const BookHeader& first);
// An entry file's fields, as Open Entry reads them.
std::vector<std::string> read_entry_file(const std::string& path);
// Whoever may read a file written from a book: a book with a password is
// its owner's alone, and so is every file made from it (an export, a card).
Readers readers_of(const BookHeader& header);

// `source` names what the entries came from, for the messages. "-" is
// standard output.
void write_book(const std::string& path, const BookHeader& header, const EntryTable& entries,
                const std::string& source);

// An existing `out` is replaced only with --force, and never when it is
// `input` (through another name or a link, too).
void check_output(const Args& args, const std::string& out, const std::string& input);
// To -o, or to standard output (written out and checked before the
// command goes on, so that nothing says it is done when it is not).
void write_output(const Args& args, const std::string& data, Readers readers = Readers::Anyone);

} // namespace zarnu::cli
