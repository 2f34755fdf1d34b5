#pragma once
// Text in the core is UTF-8; a character is one Unicode code point.
#include <string>
#include <string_view>

namespace zarnu {

// Invalid sequences decode to U+FFFD, one per offending byte, so that no
// input is ever dropped silently.
std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);
// The code point at `at`, which moves past it: the decoding to_u32 makes,
// one step of it, for readers that walk a text without copying it.
char32_t next_code_point(std::string_view utf8, std::size_t& at);
void append_utf8(std::string& out, char32_t cp);

// True when every byte belongs to a well-formed sequence (no surrogates,
// nothing above U+10FFFF, no overlong forms).
bool is_valid_utf8(std::string_view utf8);

// Number of code points.
std::size_t char_count(std::string_view utf8);

} // namespace zarnu
