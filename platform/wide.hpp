#pragma once
// The program's texts are UTF-8; Windows' wide functions take UTF-16. The
// one conversion each way, for the registry, the console and the command
// line, and the system's text of an error code. (Windows only.)
#ifdef _WIN32
#include <string>
#include <string_view>

namespace zarnu {

std::wstring wide_of(std::string_view utf8);
std::string utf8_of(std::wstring_view wide);
// What Windows says of an error (GetLastError's code), in the user's
// language, without the closing full stop and line end.
std::string windows_error_text(unsigned long error);

} // namespace zarnu
#endif
