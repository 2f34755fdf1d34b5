#include "files.hpp"

#include <iostream>

#include "console.hpp"
#include "core/field_file.hpp"
#include "platform/file_io.hpp"
#include "platform/rtf.hpp"
#include "platform/rtf_text_store.hpp"
#include "terminal.hpp"

namespace zarnu::cli {

namespace {

// A stored text as the program reads it: through the text store, the same
// store every reader of a book uses, read once (a FIFO or standard input
// can be read only once).
class MemoryOnce : public TextStore {
public:
    explicit MemoryOnce(std::string text) : text_(std::move(text)) {}
    std::string load(const std::string&) override { return text_; }
    void save(const std::string&, const std::string&, Readers) override {}

private:
    std::string text_;
};

// A book for "-o -": the document a save writes, to standard output.
class StandardOutputStore : public TextStore {
public:
    std::string load(const std::string&) override { return {}; }
    void save(const std::string&, const std::string& text, Readers) override
    {
        std::cout << rtf::write(text);
        try {
            flush_standard_output();
        } catch (const Failure& f) {
            throw TextStoreError(f.message);
        }
    }
};

std::string load_stored(const std::string& given)
{
    const std::string path = input_path(given);
    RtfTextStore store;
    try {
        return store.load(path);
    } catch (const TextStoreError& e) {
        fail(given + ": " + e.what());
    }
}

// Deciphers and splits a stored text as the program does.
std::vector<std::string> elements_of(const std::string& stored, const std::string& path)
{
    MemoryOnce store(stored);
    FieldFile file = read_field_file(store, path, Cipher::Shift);
    switch (file.problem) {
    case ReadProblem::None: return std::move(file.fields);
    case ReadProblem::Unreadable: fail(path + ": " + file.reason);
    case ReadProblem::Empty: fail(path + ": the file holds no text");
    case ReadProblem::Undecipherable:
        fail(path + ": the text cannot be deciphered (another cipher shift, or not a Zarnu file)");
    case ReadProblem::Unsplittable: fail(path + ": the text is too long to be read");
    }
    fail(path + ": cannot be read");
}

// A book as its readers take it: one whose last entry is incomplete (another
// program ended it in an empty field) is read without it, and said.
ParsedBook book_of(const std::string& stored, const std::string& path)
{
    auto book = parse_book_elements(elements_of(stored, path));
    if (!book) fail(path + ": the file does not hold a phone book");
    if (book->incompleteFields != 0)
        std::cerr << path << ": the last entry " << incomplete_entry_words(book->incompleteFields) << "\n";
    return std::move(*book);
}

} // namespace

std::string input_path(const std::string& given)
{
    if (given != "-") return given;
#ifdef _WIN32
    usage_error("\"-\" (standard input) is not read on Windows; give a file");
#else
    return "/dev/stdin";
#endif
}

namespace {

// An entry file is told from a book by its count of fields, before any
// password is asked: its third field is a mobile number, no password.
bool holds_an_entry(const std::string& stored) { return is_entry_element_count(peek_element_count(stored)); }

[[noreturn]] void entry_file_given(const std::string& path)
{
    fail(path + ": " + kEntryFileNotABook + "; zarnu-book entry exports it, and show shows it");
}

// The password of a book stored so, asked for and checked (empty for a
// book without one). The entries are deciphered only once it is accepted,
// so that no plain entry is in memory while the prompt waits.
std::string checked_password(const std::string& path, const std::string& stored, bool password_stdin)
{
    const auto header = peek_book_header(stored);
    if (!header || header->Password.empty()) return {};
    const auto typed = ask_password(password_stdin);
    if (!typed)
        throw Failure{Exit::NoPassword, path + ": this phone book has a password; give it with --password-stdin "
                                               "or run the tool on a terminal"};
    if (*typed != header->Password) throw Failure{Exit::WrongPassword, path + ": That Password is Incorrect"};
    return *typed;
}

} // namespace

ParsedBook read_book(const std::string& path, bool password_stdin)
{
    const std::string stored = load_stored(path);
    if (holds_an_entry(stored)) entry_file_given(path);
    checked_password(path, stored, password_stdin);
    return book_of(stored, path);
}

BookOrEntry read_book_or_entry(const std::string& path, bool password_stdin)
{
    const std::string stored = load_stored(path);
    if (holds_an_entry(stored)) return {std::nullopt, elements_of(stored, path)};
    checked_password(path, stored, password_stdin);
    return {book_of(stored, path), {}};
}

std::string book_password(const std::string& path, bool password_stdin)
{
    const std::string stored = load_stored(path);
    if (holds_an_entry(stored)) entry_file_given(path);
    return checked_password(path, stored, password_stdin);
}

ParsedBook read_book_with(const std::string& path, const std::string& password)
{
    const std::string stored = load_stored(path);
    if (holds_an_entry(stored)) entry_file_given(path);
    const auto header = peek_book_header(stored);
    if (header && header->Password != password)
        throw Failure{Exit::WrongPassword, path + ": That Password is Incorrect (another program changed the book's "
                                                  "password since it was given)"};
    return book_of(stored, path);
}

std::optional<BookHeader> peek_header(const std::string& path)
{
    try {
        return peek_book_header(load_stored(path));
    } catch (const Failure&) {
        return std::nullopt;
    }
}

ParsedBook read_book_like(const std::string& path, const BookHeader& first)
{
    const std::string stored = load_stored(path);
    const auto header = peek_book_header(stored);
    if (!header || header->BookName != first.BookName || header->UserName != first.UserName ||
        header->Password != first.Password)
        fail(path + ": not a book of the same name, user and password as the first, so not one of its split books");
    return book_of(stored, path);
}

std::vector<std::string> read_entry_file(const std::string& path)
{
    const std::string stored = load_stored(path);
    const auto header = peek_book_header(stored);
    // A book is said to be one, its password never asked nor its entries deciphered.
    if (!holds_an_entry(stored) && header && (peek_element_count(stored) - kHeaderFields) % kEntryFields == 0)
        fail(path + ": a phone book, not an entry file; zarnu-book show or export reads it");
    std::vector<std::string> fields = elements_of(stored, path);
    if (!is_entry_element_count(fields.size())) fail(path + ": the file does not hold an entry");
    return fields;
}

Readers readers_of(const BookHeader& header)
{
    return header.Password.empty() ? Readers::Anyone : Readers::OwnerOnly;
}

void write_book(const std::string& path, const BookHeader& header, const EntryTable& entries, const std::string& source)
{
    RtfTextStore files;
    StandardOutputStore standardOutput;
    TextStore& store = path == "-" ? static_cast<TextStore&>(standardOutput) : files;
    // A book with a password is its owner's alone.
    const WrittenFile written = write_book_file(store, path, header, entries);
    switch (written.problem) {
    case WriteProblem::None: return;
    case WriteProblem::TooLong:
        fail(source + ": too many contacts for one phone book, which holds " + book_room_text());
    case WriteProblem::Unstorable:
    case WriteProblem::Unwritable: fail(path == "-" ? written.reason : path + ": " + written.reason);
    case WriteProblem::NothingToWrite:
    case WriteProblem::Unencipherable: fail(source + ": cannot be enciphered");
    }
}

// A device, a FIFO or a terminal is written into, as cp and tee do, and
// never replaced.
void check_output(const Args& args, const std::string& out, const std::string& input)
{
    if (out == "-") return; // standard output
    std::error_code ec;
    if (std::filesystem::exists(fs_path(out), ec)) {
        if (std::filesystem::equivalent(fs_path(out), fs_path(input), ec))
            fail(out + ": that is the file being read; write the output elsewhere");
        if (std::filesystem::is_regular_file(fs_path(out), ec) && !args.has("--force"))
            fail(out + ": the file exists; give --force to replace it");
    }
}

void write_output(const Args& args, const std::string& data, Readers readers)
{
    const auto out = args.value("-o");
    if (!out || *out == "-") {
        std::cout << data;
        flush_standard_output();
        return;
    }
    check_output(args, *out, args.positional.at(0));
    try {
        write_file_atomically(*out, data, default_write_sink(), readers);
    } catch (const StoreError& e) {
        fail(*out + ": " + e.what());
    }
}

} // namespace zarnu::cli
