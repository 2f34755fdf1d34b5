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
// name ("na.qds", "Zarnu.exe"). No folder gives no file: "", which every
// read and write refuses.
inline std::string program_file(const std::string& folder, const std::string& name)
{
    return folder.empty() ? std::string() : folder + kPathSeparator + name;
}

// The folder of each user's own support files when the program's folder
// cannot be written (a program installed under /usr, or under Program
// Files): $XDG_DATA_HOME/zarnu (~/.local/share/zarnu when unset), or on
// Windows %LOCALAPPDATA%\\Zarnu.
std::string user_data_folder();
// Whether a new file could be made in `folder` now.
bool folder_is_writable(const std::string& folder);
// Whether `folder` is the user's alone to change: on POSIX owned by this
// user and writable by no other (a world-writable folder, or one another
// user owns, lets that user plant links and files in it); on Windows any
// folder but one under Program Files, which is the machine's.
bool folder_is_own(const std::string& folder);

struct SupportFolder {
    std::string folder; // empty: the support files are kept nowhere
    std::string problem; // why not, when nowhere
};
// Where the user-name history, the recent list and the first-run marker
// live: the program folder when it can be written and is the user's own
// (the portable folder, a build tree), else the user's data folder, made
// when missing (mode 0700) and used when it is the user's own. Else
// nowhere, and `problem` says why.
SupportFolder support_folder(const std::string& programFolder);

} // namespace zarnu
