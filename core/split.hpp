#pragma once
// Field lists: texts joined by one separator, split again by split_text and
// the field splitter. Positions and counts are 16-bit, as the stored files
// were made by a reader with that limit: texts of 32,767 characters or more
// (after the closing separator is added) cannot be split.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/messages.hpp"

namespace zarnu {

inline constexpr int kErrOverflow = 6;
inline constexpr int kErrOutOfMemory = 7;

// The standard description of a runtime error number.
std::string error_description(int number);

std::string join_fields(const std::vector<std::string>& fields, const std::string& sep = "~");
// The text a field list is stored as, so that split_text gives back every
// field: joined by "~", with one "~" more when the last field is empty,
// since the split takes a text's last "~" as its end and the empty field
// after it would be lost. No fields is the empty text.
std::string field_list_text(const std::vector<std::string>& fields);

// Appends the separator to `text` when it does not already end with it, then
// appends the elements to `elements`, raising `count` once for each. Returns 0,
// or the number of the error that stopped the split.
std::int16_t split_text(std::string& text, const std::string& separator,
                        std::vector<std::string>& elements, std::int16_t& count);

// True when the text would split without error.
bool fits_split_limit(const std::string& text, const std::string& sep = "~");

// The most characters a book's text (or any field list) may hold, closed by
// its separator: the split counts positions in 16 bits and fails at 32,767.
inline constexpr std::size_t kMaxTextChars = 32766;
// What that holds in practice, for the messages and the docs: a contact with
// three numbers, an e-mail address, two addresses and a note takes some 290
// characters (a test keeps the figure true).
inline constexpr std::size_t kRealisticContacts = 110;
// The limits as people read them: "32,766 characters (about 110 contacts
// with three numbers, an e-mail address, two addresses and a note)".
std::string book_room_text();

// The split routine the program's readers use (read_field_file takes it),
// and the message that tells the user a text cannot be split, with the
// error's number and description.
class FieldSplitter {
public:
    explicit FieldSplitter(MessageBox& messages);

    // Test seam: replaces split_text, so that error paths other than the
    // length limit can be provoked.
    using Splitter = std::function<std::int16_t(std::string&, const std::string&,
                                                std::vector<std::string>&, std::int16_t&)>;
    void setSplitter(Splitter splitter) { splitter_ = std::move(splitter); }
    const Splitter& splitter() const { return splitter_; }
    // The message of a failed split: the error's number and description.
    void tell(int error) const;

private:
    MessageBox& messages_;
    Splitter splitter_;
};

} // namespace zarnu
