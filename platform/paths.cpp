#include "platform/paths.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace zarnu {

namespace {
std::filesystem::path fs_path(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
} // namespace

std::string user_data_folder()
{
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !*local) local = _wgetenv(L"APPDATA");
    if (!local || !*local) return {};
    const auto u8 = (std::filesystem::path(local) / L"Zarnu").u8string();
    return native_folder(std::string(u8.begin(), u8.end()));
#else
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home) base = std::string(home) + "/.local/share";
    else return {};
    return base + "/zarnu";
#endif
}

bool folder_is_writable(const std::string& folder)
{
#ifdef _WIN32
    // The folder's attributes say nothing of its rights: try a file.
    const std::filesystem::path probe = fs_path(folder) / L".zarnu-write-probe";
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
#else
    // access() answers for the real user and for a read-only mount.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

std::string support_folder(const std::string& programFolder)
{
    if (folder_is_writable(programFolder)) return programFolder;
    const std::string own = user_data_folder();
    if (own.empty()) return programFolder;
    std::error_code ec;
    std::filesystem::create_directories(fs_path(own), ec);
    return !ec && folder_is_writable(own) ? own : programFolder;
}

} // namespace zarnu
