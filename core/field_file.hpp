#pragma once
// The one way a field list travels between a file and memory: read is load,
// decipher when the file is ciphered, split at "~"; write is join (closed so
// that an empty last field is kept), split again as a reader will and
// compare with the fields, check the cipher, encipher when asked, save. Books, entry files,
// the support files and zarnu-book all go through it. It tells no one: it
// says what went wrong, and each caller tells its user in its own words
// (tell_* below give the messages the program has always shown).
#include <optional>
#include <string>
#include <vector>

#include "core/book.hpp"
#include "core/messages.hpp"
#include "core/split.hpp"
#include "core/text_store.hpp"

namespace zarnu {

enum class Cipher {
    None,  // stored as typed (the user-name history)
    Shift  // through the shift cipher (books, entries, the recent list)
};

// What can go wrong reading, and writing: apart, so that a switch over
// either names every case and a new one is a warning wherever it is not met.
enum class ReadProblem {
    None,
    Unreadable,     // the store could not load it; `reason` says why
    Empty,          // it holds no text (a ciphered file only: plain text may be empty)
    Undecipherable, // a character cannot be shifted back
    Unsplittable    // the split failed; `splitError` is its error number
};
enum class WriteProblem {
    None,
    TooLong,        // the joined text could not be split again
    Unstorable,     // it would be read back otherwise (a field holds "~"); `reason` says so
    NothingToWrite, // ciphered: the text is empty
    Unencipherable, // a character the cipher cannot shift
    Unwritable      // the store could not save it; `reason` says why, the file is as it was
};

struct FieldFile {
    ReadProblem problem = ReadProblem::None;
    std::string reason;
    int splitError = 0;
    std::string stored;              // what was read, as the store gave it
    std::string text;                // deciphered
    std::vector<std::string> fields; // and split
    bool ok() const { return problem == ReadProblem::None; }
};

struct WrittenFile {
    WriteProblem problem = WriteProblem::None;
    std::string reason;
    std::string stored; // written: the text as the store was given it (enciphered when asked)
    bool ok() const { return problem == WriteProblem::None; }
};

// Splits with `splitter`'s split routine, without its message.
FieldFile read_field_file(TextStore& store, const std::string& path, Cipher cipher, FieldSplitter& splitter);
// Splits with the split routine itself.
FieldFile read_field_file(TextStore& store, const std::string& path, Cipher cipher);
// The same for a text already loaded from the store (`stored`), read no
// second time.
FieldFile read_field_text(std::string stored, Cipher cipher);
// A book's stored text deciphered, split and taken apart in one pass, as
// read_field_text and parse_book_elements take it: nothing when it holds
// no book.
std::optional<ParsedBook> read_book_text(const std::string& stored);

// Writes `fields` (book_fields, entry_fields or any list) only as a text
// that reads back to exactly these fields: a writer never stores a book
// that would open one entry short, nor takes such a loss for another
// program's change when it reads its own file again. No fields is the
// empty text.
WrittenFile write_field_file(TextStore& store, const std::string& path, const std::vector<std::string>& fields,
                             Cipher cipher, Readers readers = Readers::Anyone);
// A book: ciphered, and its owner's alone when it has a password, should
// the save make the file.
WrittenFile write_book_file(TextStore& store, const std::string& path, const BookHeader& header,
                            const EntryTable& entries);

// The header of a book as stored (enciphered), read without deciphering
// anything past it: a locked book's entries stay enciphered in memory until
// its password is checked. nullopt when it holds no header.
std::optional<BookHeader> peek_book_header(const std::string& stored);
// How many elements the split of a stored (enciphered) field list gives,
// counted without deciphering it: 5 + 10n for a book, 9 or 10 for an entry
// file (is_entry_element_count), so that one is told from the other before
// a password is asked.
std::size_t peek_element_count(const std::string& stored);

// The messages the program shows for the cipher's problems: "You must first
// Type In something To Decrypt" / "...Encrypt" for an empty text, "This text
// is unencryptible." for one that cannot be enciphered. Other problems are
// the caller's to tell; false when this told nothing.
bool tell_cipher_problem(MessageBox& messages, ReadProblem problem);
bool tell_cipher_problem(MessageBox& messages, WriteProblem problem);

// What each writer says when its file was not written: too long to be read
// again, or the store refused (the reason follows on a line of its own).
struct WriteWords {
    std::string tooLong;
    std::string failed;
};
// Tells the user why `written` was not written, in the writer's words or
// the cipher's; false, and nothing said, when it was written.
bool tell_write_problem(MessageBox& messages, const WrittenFile& written, const WriteWords& words);

} // namespace zarnu
