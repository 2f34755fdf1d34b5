#include "platform/paths.hpp"
#include "platform/utf8_path.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarnu {

std::string user_data_folder()
{
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    // A variable that is set but empty counts as unset, as on the POSIX side.
    if (!local || !*local) local = _wgetenv(L"APPDATA");
    if (!local || !*local) return {};
    const auto u8 = (std::filesystem::path(local) / L"Zarnu").u8string();
    return native_folder(std::string(u8.begin(), u8.end()));
#else
    std::string base;
    // With XDG_DATA_HOME=/data the result is /data/zarnu; without it, HOME=/home/u gives
    // /home/u/.local/share/zarnu.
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
    // CREATE_NEW never opens a file that already exists, and the delete-on-close flag removes the
    // probe when the handle is closed.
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

bool folder_is_own(const std::string& folder)
{
#ifdef _WIN32
    // A folder's access list, not a mode, says who may write it; but what
    // lies under Program Files belongs to the machine, whoever may write it
    // (an installer's, an administrator's, anyone's under wine).
    const std::filesystem::path at = std::filesystem::absolute(fs_path(folder)).lexically_normal();
    for (const KNOWNFOLDERID& id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86}) {
        PWSTR found = nullptr;
        if (SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &found) != S_OK) {
            CoTaskMemFree(found);
            continue;
        }
        const std::wstring root = std::filesystem::path(found).lexically_normal().wstring();
        CoTaskMemFree(found);
        const std::wstring here = at.wstring();
        const bool inside = !root.empty() && here.size() >= root.size() &&
                            CompareStringOrdinal(here.c_str(), static_cast<int>(root.size()), root.c_str(),
                                                 static_cast<int>(root.size()), TRUE) == CSTR_EQUAL &&
                            (here.size() == root.size() || here[root.size()] == L'\\' || root.back() == L'\\');
        if (inside) return false;
    }
    return true;
#else
    // As Program Files on Windows, the system's own folders (where packages
    // install programs) are the machine's, root's too: a program there
    // keeps each user's support files in that user's data folder.
    std::error_code ec;
    const std::string here = std::filesystem::weakly_canonical(fs_path(folder), ec).string();
    for (const char* system : {"/usr", "/opt", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc",
                               "/snap", "/var/lib"}) {
        const std::string_view root(system);
        if (here.starts_with(root) && (here.size() == root.size() || here[root.size()] == '/')) return false;
    }
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
#endif
}

namespace {

// Makes `folder` and whatever of its parents is missing, each readable by
// this user alone.
bool make_private_folders(const std::string& folder)
{
    std::error_code ec;
#ifdef _WIN32
    std::filesystem::create_directories(fs_path(folder), ec);
    return !ec;
#else
    const std::filesystem::path path = fs_path(folder);
    std::filesystem::path at;
    for (const auto& part : path) {
        at /= part;
        if (std::filesystem::exists(at, ec)) continue;
        // EEXIST is no failure, as another process may make the folder between the test and this
        // call. If the name turns out to be a plain file, is_directory at the end gives false.
        if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return std::filesystem::is_directory(path, ec);
#endif
}

} // namespace

SupportFolder support_folder(const std::string& programFolder)
{
    if (folder_is_writable(programFolder) && folder_is_own(programFolder)) return {programFolder, {}};
    const std::string own = user_data_folder();
    if (own.empty())
        return {{}, "no folder for the support files: the program's folder is not this user's own to write, and "
                    "no data folder is set (HOME, XDG_DATA_HOME)"};
    if (!make_private_folders(own)) return {{}, "the support files' folder \"" + own + "\" cannot be made"};
    // make_private_folders also succeeds on a folder that was there before, whose owner and mode
    // it leaves alone, so both are tested here.
    if (!folder_is_writable(own) || !folder_is_own(own))
        return {{}, "the support files' folder \"" + own + "\" is not this user's alone to write"};
    return {own, {}};
}

} // namespace zarnu
