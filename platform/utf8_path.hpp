#pragma once
// The one conversion between the program's UTF-8 names and the system's
// paths, both ways (on Windows a path is UTF-16, and every file call takes
// the wide form).
#include <filesystem>
#include <string>

namespace zarnu {

inline std::filesystem::path fs_path(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of(const std::filesystem::path& path)
{
    const std::u8string u8 = path.u8string();
    return {u8.begin(), u8.end()};
}

} // namespace zarnu
