#pragma once
// A small RTF writer and a reader of the plain text of RTF documents.
// No toolkit dependency, so that the tools and fuzz targets link it.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zarnu::rtf {

// Files larger than this are refused unread: a phone book is a few hundred
// kilobytes at most, and a reader must never be made to buffer gigabytes.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{32} * 1024 * 1024;
// The most characters of text a document may hold: a hundred times the
// longest text a book or list can be split from, and little memory.
inline constexpr std::size_t kMaxTextChars = std::size_t{4} * 1024 * 1024;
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
