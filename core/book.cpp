/*
 * Turns a phone book into the flat run of fields its file holds, and back. Writing puts the
 * header's fields first and then each entry's, either joined into one text or as a list. Reading
 * splits a text at "~" and then groups the elements by position alone, with no marker where an
 * entry begins. A "~" inside a field would therefore shift every field after it, so callers test
 * text with the storability check, since the joining code does not.
 */
#include "core/book.hpp"

#include <string_view>
#include <type_traits>

#include "core/cipher.hpp"
#include "core/split.hpp"
#include "core/utf8.hpp"

namespace zarnu {

const std::array<const char*, kEntryFields> kEntryFieldLabels = per_field<const char*>({
    "Name:", "Home Phone:", "Mobile Phone:", "Work Phone:", "Other:",
    "Home Fax:", "Work Fax:", "Home E-Mail", "Work E-Mail", "Misc / Notes:",
});

const std::array<const char*, kEntryFields> kEntryFieldNames = per_field<const char*>({
    "Name", "Home Phone", "Mobile Phone", "Work Phone", "Other", "Home Fax", "Work Fax", "Home E-Mail",
    "Work E-Mail", "Misc / Notes"});

std::string header_text(const BookHeader& h)
{
    const auto f = h.fields();
    return join_fields({f.begin(), f.end()});
}

std::string book_text(const BookHeader& header, const EntryTable& entries)
{
    // The header text has no trailing separator, so each entry field brings its own "~" in front.
    // The sizing loop and the filling loop must count alike: a field "Ann" takes four bytes in
    // both.
    std::string out = header_text(header);
    std::size_t size = out.size();
    for (const Entry& e : entries)
        for (const std::string& field : e.fields) size += 1 + field.size();
    // Sized once and filled in place: a book of thousands of short fields
    // is joined at every save.
    std::size_t at = out.size();
    out.resize(size);
    for (const Entry& e : entries)
        for (const std::string& field : e.fields) {
            out[at++] = '~';
            for (const char c : field) out[at++] = c;
        }
    return out;
}

std::string entry_text(const Entry& entry)
{
    return join_fields({entry.fields.begin(), entry.fields.end()});
}

std::vector<std::string> book_fields(const BookHeader& header, const EntryTable& entries)
{
    const auto h = header.fields();
    std::vector<std::string> out(h.begin(), h.end());
    // Two entries make 5 + 2 * 10 = 25 strings, so the inserts below never reallocate.
    out.reserve(kHeaderFields + entries.size() * kEntryFields);
    for (const Entry& e : entries) out.insert(out.end(), e.fields.begin(), e.fields.end());
    return out;
}

std::vector<std::string> entry_fields(const Entry& entry) { return {entry.fields.begin(), entry.fields.end()}; }

namespace {

template <class Elements>
std::optional<ParsedBook> parse_elements(Elements&& elements)
{
    // Also keeps the unsigned subtractions below from wrapping. Exactly five elements make a book
    // without entries.
    if (elements.size() < kHeaderFields) return std::nullopt;
    ParsedBook book;
    // Copies from a const vector and moves out of any other. Each index is taken once, as a moved
    // string no longer holds its text.
    const auto take = [&](std::size_t k) -> std::string {
        if constexpr (std::is_const_v<std::remove_reference_t<Elements>>) return elements[k];
        else return std::move(elements[k]);
    };
    book.header = {take(0), take(1), take(2), take(3), take(4)};
    // With 27 elements, 22 follow the header: two entries are read and two elements are counted as
    // incomplete.
    const std::size_t n = (elements.size() - kHeaderFields) / kEntryFields;
    book.incompleteFields = (elements.size() - kHeaderFields) % kEntryFields;
    book.entries.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Entry& e = book.entries.emplace_back();
        for (std::size_t k = 0; k < kEntryFields; ++k) e.fields[k] = take(kHeaderFields + i * kEntryFields + k);
    }
    return book;
}

} // namespace

std::optional<ParsedBook> parse_book_elements(const std::vector<std::string>& elements)
{
    return parse_elements(elements);
}

std::optional<ParsedBook> parse_book_elements(std::vector<std::string>&& elements)
{
    // The named parameter is a non-const lvalue here, so the strings are moved out, not copied.
    return parse_elements(elements);
}

std::string incomplete_entry_words(std::size_t fields)
{
    return "is incomplete (" + std::to_string(fields) + " of its " + std::to_string(kEntryFields) +
           " fields), so it was not read";
}

std::optional<std::vector<std::string>> split_fields(const std::string& text)
{
    std::string copy = text;
    std::vector<std::string> elements;
    std::int16_t count = 0;
    if (split_text(copy, "~", elements, count) != 0) return std::nullopt;
    return elements;
}

// A whole book has 5, 15, 25 and so on elements, so neither count can be one.
bool is_entry_element_count(std::size_t elements) { return elements == kEntryFields - 1 || elements == kEntryFields; }

bool is_storable_field(const std::string& text)
{
    // Most of a field is ASCII, checked byte by byte; only the runs of other
    // bytes are decoded. A run ends at a lead or ASCII byte or after four
    // bytes, so a well-formed sequence never straddles two runs and every
    // malformed byte still decodes to U+FFFD, which cannot be stored.
    const std::string_view all(text);
    std::size_t i = 0;
    while (i < all.size()) {
        const auto byte = static_cast<unsigned char>(all[i]);
        if (byte < 0x80) {
            static_assert(0x7F + kCipherShift <= 255, "every ASCII code leaves room for the shift");
            if (byte == '~') return false;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < all.size() && end - i < 4 && (static_cast<unsigned char>(all[end]) & 0xC0) == 0x80) ++end;
        // One character that cannot be enciphered rejects the whole field.
        for (char32_t cp : to_u32(all.substr(i, end - i)))
            if (!is_encipherable(cp)) return false;
        i = end;
    }
    // Reached for an empty field too, which is storable.
    return true;
}

} // namespace zarnu

namespace zarnu {

std::string first_storable(const std::vector<std::string>& candidates)
{
    for (const std::string& c : candidates)
        if (is_storable_field(c)) return c;
    // This last candidate may itself be unstorable, and the result does not tell the caller so.
    return candidates.empty() ? std::string() : candidates.back();
}

} // namespace zarnu
