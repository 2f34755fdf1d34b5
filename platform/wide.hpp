#pragma once
// The program's texts are UTF-8; Windows' wide functions take UTF-16. The
// one conversion each way, for the registry, the console and the command
// line. (Windows only.)
#ifdef _WIN32
#include <string>
#include <string_view>

namespace zarnu {

std::wstring wide_of(std::string_view utf8);
std::string utf8_of(std::wstring_view wide);

} // namespace zarnu
#endif
