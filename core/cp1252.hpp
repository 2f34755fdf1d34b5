#pragma once
// Windows-1252, the program's fixed ANSI code page. The five bytes the code
// page leaves unassigned map to the C1 controls of the same value, as
// Windows maps them, so every byte 0..255 has exactly one character.
#include <optional>

namespace zarnu::cp1252 {

char32_t to_unicode(unsigned char code);
std::optional<unsigned char> from_unicode(char32_t cp);

} // namespace zarnu::cp1252
