#pragma once
#include <string>

namespace zarnu {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A file of the program folder: the folder, the platform's separator, the
// name ("na.qds", "Zarnu.exe").
inline std::string program_file(const std::string& folder, const std::string& name)
{
    return folder + kPathSeparator + name;
}

} // namespace zarnu
