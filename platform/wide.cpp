/*
 * Converts text between UTF-8 and UTF-16 through the Windows calls and fetches the system's text
 * of an error code, which passes through the same conversion; on other systems it compiles to
 * nothing.
 */
#include "platform/wide.hpp"

#ifdef _WIN32
#include <windows.h>

namespace zarnu {

std::wstring wide_of(std::string_view utf8)
{
    // The call refuses a length of zero, so empty text ends here.
    if (utf8.empty()) return {};
    // Asked without a buffer, the call only counts the units.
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

std::string windows_error_text(unsigned long error)
{
    // FormatMessageW allocates the buffer and stores its address here, hence the cast; LocalFree
    // gives it back.
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = text ? utf8_of(text) : std::string();
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.' || out.back() == ' '))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

} // namespace zarnu
#endif
