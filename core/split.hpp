#pragma once
// Field lists: texts joined by one separator, split again by split_text and
// the field splitter. Positions and counts are 16-bit, as the stored files
// were made by a reader with that limit: texts of 32,767 characters or more
// (after the closing separator is added) cannot be split.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// The most characters a book's text (or any field list) may hold, closed by
// its separator: the split counts positions in 16 bits and fails at 32,767.
inline constexpr std::size_t kMaxTextChars = 32766;

namespace split_detail {

inline constexpr std::int32_t kMax = static_cast<std::int32_t>(kMaxTextChars) + 1;

// split_text's rules on the UTF-8 bytes, for the separator every caller
// uses: one ASCII character, which no multi-byte sequence contains. Each
// element goes to `element` as a view into `text`; a text that does not
// end in the separator is taken as closed by one (`open`).
template <class Element>
std::int16_t split_ascii_views(std::string_view text, char s, bool open, std::int16_t& count, Element&& element)
{
    std::int32_t p = 0;        // character position of the separator that ended the last element
    std::size_t from = 0;      // byte just after it
    for (;;) {
        const std::int32_t start = p + 1;
        if (start > kMax) return kErrOverflow;
        if (from > text.size()) return 0;
        // The element's characters counted on the way to its separator.
        std::size_t found = from;
        std::int64_t chars = 0;
        while (found < text.size() && text[found] != s) {
            if ((static_cast<unsigned char>(text[found]) & 0xC0) != 0x80) ++chars;
            ++found;
        }
        if (found == text.size() && !open) return 0; // none: the text ended
        const std::int64_t position = std::int64_t{start} + chars;
        if (position > kMax) return kErrOverflow;
        element(text.substr(from, found - from));
        if (count == INT16_MAX) return kErrOverflow;
        ++count;
        p = static_cast<std::int32_t>(position);
        from = found + 1;
    }
}

bool valid_utf8(std::string_view text);
std::int16_t split_compare_copying(const std::string& text, std::size_t count,
                                   const std::function<const std::string&(std::size_t)>& field, std::size_t& differs);

} // namespace split_detail

// Splits `text` as split_text does with the separator "~" and compares
// each element with `field(k)`, copying nothing: a writer's check that its
// text reads back as its fields. Returns 0 when it gives back exactly
// `count` fields; the split's error number when it fails; else -1, with
// `differs` the first field that would be read back otherwise. The whole
// text is split, as a reader would, so that one too long is told so even
// where a field differs before its end.
template <class Field>
std::int16_t split_compare(const std::string& text, std::size_t count, Field&& field, std::size_t& differs)
{
    if (!split_detail::valid_utf8(text)) return split_detail::split_compare_copying(text, count, field, differs);
    std::size_t k = 0;
    std::optional<std::size_t> first;
    std::int16_t n = 0;
    const bool open = text.empty() || text.back() != '~';
    const std::int16_t err = split_detail::split_ascii_views(text, '~', open, n, [&](std::string_view e) {
        if (!first && (k >= count || e != std::string_view(field(k)))) first = k;
        ++k;
    });
    if (err != 0) return err;
    if (!first && k != count) first = std::min(k, count);
    if (!first) return 0;
    differs = *first;
    return -1;
}

// True when the text would split without error.
bool fits_split_limit(const std::string& text, const std::string& sep = "~");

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
