#pragma once
#include <string>

namespace zarnu {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A folder as the platform writes it: on Windows with backslashes only (a
// toolkit reports "C:/Program Files/Zarnu"), elsewhere as it is.
inline std::string native_folder(std::string folder)
{
#ifdef _WIN32
    for (char& c : folder)
        if (c == '/') c = '\\';
#endif
    return folder;
}

// A file of the program folder: the folder, the platform's separator, the
// name ("na.qds", "Zarnu.exe").
inline std::string program_file(const std::string& folder, const std::string& name)
{
    return folder + kPathSeparator + name;
}

} // namespace zarnu
