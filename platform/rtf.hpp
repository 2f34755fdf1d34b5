#pragma once
// A small RTF writer and a reader of the plain text of RTF documents.
// No toolkit dependency, so that the tools and fuzz targets link it.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zarnu::rtf {

// Files larger than this are refused unread: a phone book's 32,766
// characters take a few hundred kilobytes at most, whatever wrote them,
// and a reader must hold little more than that.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{4} * 1024 * 1024;
// The most bytes of text a document may hold: a book, an entry or a list
// holds 32,766 characters at most, three bytes each at most in UTF-8, and
// a reader stops well before it has held much more.
inline constexpr std::size_t kMaxTextChars = std::size_t{256} * 1024;
// Real documents nest a few dozen groups deep; anything past this is damage.
inline constexpr std::size_t kMaxGroupDepth = 1000;
inline constexpr std::size_t kMaxControlWordLetters = 32;

class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A 7-bit ASCII RTF document whose plain text is exactly `text` (UTF-8).
std::string write(std::string_view text);

// The plain text (UTF-8) of an RTF document. Throws ReadError for anything
// that is not a well-formed RTF document this reader can read faithfully.
std::string read(std::string_view document);

} // namespace zarnu::rtf
