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

// The folder of each user's own support files when the program's folder
// cannot be written (a program installed under /usr, or under Program
// Files): $XDG_DATA_HOME/zarnu (~/.local/share/zarnu when unset), or on
// Windows %LOCALAPPDATA%\\Zarnu.
std::string user_data_folder();
// Whether a new file could be made in `folder` now.
bool folder_is_writable(const std::string& folder);
// Where the user-name history, the recent list and the first-run marker
// live: the program folder when it can be written (the portable folder, a
// build tree), else the user's data folder, made when missing. When that
// cannot be made either, the program folder: the files are then not kept,
// as before.
std::string support_folder(const std::string& programFolder);

} // namespace zarnu
