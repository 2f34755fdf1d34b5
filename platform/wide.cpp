/*
 * Converts between UTF-8 and UTF-16 by calling the Windows function twice, first without a buffer
 * to learn the length, then to fill a string of that size.
 */
#include "platform/wide.hpp"

#ifdef _WIN32
#include <windows.h>

namespace zarnu {

std::wstring wide_of(std::string_view utf8)
{
    // Windows treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8_of(std::wstring_view wide)
{
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

} // namespace zarnu
#endif
