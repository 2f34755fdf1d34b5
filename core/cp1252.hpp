#pragma once
// Windows-1252, the program's fixed ANSI code page. The five bytes the code
// page leaves unassigned map to the C1 controls of the same value, as
// Windows maps them, so every byte 0..255 has exactly one character.
// Inline: the cipher and the RTF reader and writer take every character
// of a book through it.
#include <array>
#include <cstddef>
#include <optional>

namespace zarnu::cp1252 {

inline constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

inline char32_t to_unicode(unsigned char code)
{
    if (code >= 0x80 && code < 0xA0) return kHigh[code - 0x80];
    return code;
}

inline std::optional<unsigned char> from_unicode(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

} // namespace zarnu::cp1252
