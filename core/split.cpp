/*
 * Cuts separated text into fields, joins fields back into text, and reports a failed split as an
 * error number. split_text closes the text with a separator if it lacks one, then takes each field
 * as what stands before a separator; an ASCII separator in valid UTF-8 goes to a byte-wise path,
 * anything else is decoded to characters first. fits_split_limit counts by the same closing rule,
 * so a text can be tested before it is split.
 */
#include "core/split.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "core/utf8.hpp"

namespace zarnu {

std::string error_description(int number)
{
    switch (number) {
    case kErrOverflow: return "Overflow";
    case kErrOutOfMemory: return "Out of memory";
    case 9: return "Subscript out of range";
    // Also the wording for 5, which split_text returns for an empty separator.
    default: return "Application-defined or object-defined error";
    }
}

std::string book_room_text()
{
    const auto grouped = [](std::size_t n) {
        std::string digits = std::to_string(n);
        // Works from the right, so insertions never shift the places still to come: 1234567
        // becomes 1234,567, then 1,234,567.
        for (auto at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
        return digits;
    };
    return grouped(kMaxTextChars) + " characters (about " + grouped(kRealisticContacts) +
           " contacts with three numbers, an e-mail address, two addresses and a note)";
}

std::string join_fields(const std::vector<std::string>& fields, const std::string& sep)
{
    std::string out;
    std::size_t total = 0;
    for (const auto& f : fields) total += f.size() + sep.size();
    out.reserve(total);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += sep;
        out += fields[i];
    }
    return out;
}

std::string field_list_text(const std::vector<std::string>& fields)
{
    std::string text = join_fields(fields);
    // A closing separator ends the last field and starts no new one, so with "~" between them the
    // fields "a" and "" would join to "a~" and read back as "a" alone. The extra "~" keeps the
    // empty one.
    if (!fields.empty() && fields.back().empty()) text += '~';
    return text;
}

namespace {

using split_detail::kMax;
using split_detail::split_ascii_views;

std::int16_t split_ascii_separator(std::string& text, char s, std::vector<std::string>& elements,
                                   std::int16_t& count)
{
    if (text.empty() || text.back() != s) text += s;
    // Once the text is closed, it has exactly one field for each separator.
    elements.reserve(elements.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), s)));
    return split_ascii_views(text, s, false, count, [&](std::string_view e) { elements.emplace_back(e); });
}

} // namespace

std::int16_t split_text(std::string& text, const std::string& separator,
                        std::vector<std::string>& elements, std::int16_t& count)
{
    try {
        // Bytes below 0x80 never occur inside a longer UTF-8 sequence, so such a separator can be
        // searched for without decoding.
        if (separator.size() == 1 && static_cast<unsigned char>(separator[0]) < 0x80 && is_valid_utf8(text))
            return split_ascii_separator(text, separator[0], elements, count);
        const std::u32string sep32 = to_u32(separator);
        if (sep32.empty()) return 5; // never used by the program: invalid call
        std::u32string chars = to_u32(text);
        // The caller's text is changed too. An empty text becomes a lone separator and yields one
        // empty field.
        if (chars.empty() || chars.back() != sep32.front()) {
            text += separator;
            chars += sep32.front();
        }
        const char32_t s = sep32.front();
        std::int32_t p = 0;
        for (;;) {
            const std::int32_t start = p + 1;
            if (start > kMax) return kErrOverflow;
            const auto found = chars.find(s, static_cast<std::size_t>(start - 1));
            if (found == std::u32string::npos) return 0;
            if (found + 1 > static_cast<std::size_t>(kMax)) return kErrOverflow;
            // Positions count from 1: in "a~b~" the first separator is at 2, the field is the one
            // character from 1, and the next search starts at 3.
            p = static_cast<std::int32_t>(found + 1);
            elements.push_back(to_utf8(std::u32string_view(chars).substr(
                static_cast<std::size_t>(start - 1), static_cast<std::size_t>(p - start))));
            // The field is already in `elements` here, so on this overflow the list has one more
            // than was counted.
            if (count == INT16_MAX) return kErrOverflow;
            ++count;
        }
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
}


namespace split_detail {

bool valid_utf8(std::string_view text) { return is_valid_utf8(text); }

// Split as every reader splits it, copies and all: a text that is not
// UTF-8 is no book's, and rare.
std::int16_t split_compare_copying(const std::string& text, std::size_t count,
                                   const std::function<const std::string&(std::size_t)>& field, std::size_t& differs)
{
    // split_text may append a separator to its argument, so it works on a copy.
    std::string copy = text;
    std::vector<std::string> back;
    std::int16_t n = 0;
    if (const std::int16_t err = split_text(copy, "~", back, n); err != 0) return err;
    std::size_t k = 0;
    while (k < back.size() && k < count && back[k] == field(k)) ++k;
    if (k == back.size() && k == count) return 0;
    // Where one side is only longer, this is the length of the shorter.
    differs = k;
    return -1;
}

} // namespace split_detail

bool fits_split_limit(const std::string& text, const std::string& sep)
{
    // A split fails exactly when the text, closed by its separator, reaches
    // 32,767 characters: the last separator would stand at that position.
    std::size_t n = char_count(text);
    const bool closed = !sep.empty() && text.ends_with(sep);
    // Room for the one character split_text would add to close the text.
    if (!closed) ++n;
    return n <= kMaxTextChars;
}

FieldSplitter::FieldSplitter(MessageBox& messages) : messages_(messages) {}

void FieldSplitter::tell(int error) const
{
    MessageRequest box;
    box.text = "Error n°" + std::to_string(error) + "\r\n" + error_description(error);
    box.title = "Error";
    box.icon = MsgIcon::Critical;
    messages_.show(box);
}

} // namespace zarnu
