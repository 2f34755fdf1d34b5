// The book lock on Windows: a named mutex of the book's full path, so that
// it never stands in the way of a save's rename.
#include "platform/file_io.hpp"
#include "platform/file_io_detail.hpp"
#include "platform/utf8_path.hpp"
#include "platform/wide.hpp"

#include <cstdint>
#include <string>

#include <windows.h>

#include "core/fnv.hpp"

namespace zarnu {

namespace {
using file_io_detail::describe_windows;

// One name for a book across processes and users: its full path, folded to
// one case as the file system folds it, hashed to fit a kernel object name.
std::wstring lock_name(const std::string& path)
{
    const std::wstring given = fs_path(path).wstring();
    std::wstring full(32768, L'\0');
    const DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    full.resize(n > 0 && n < full.size() ? n : 0);
    if (full.empty()) full = given;
    CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    const std::uint64_t hash = fnv1a_64(std::wstring_view(full));
    wchar_t name[64];
    swprintf(name, 64, L"Global\\zarnu-book-%016llx", static_cast<unsigned long long>(hash));
    return name;
}
} // namespace

FileLock::FileLock(const std::string& path) : FileLock(path, std::chrono::milliseconds::max()) {}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience)
{
    const bool forever = patience == std::chrono::milliseconds::max();
    const auto busy = [&] {
        return StoreError("Another program is changing \"" + path + "\"; try again in a moment.");
    };
    // A lock on the file itself would keep a save from renaming its new file
    // over the old one, so the holder is a named mutex of the book's path.
    HANDLE file = CreateFileW(fs_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            throw StoreError("There is no file of that name.");
        throw StoreError(describe_windows("Cannot open", path, error));
    }
    CloseHandle(file);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, lock_name(path).c_str());
    if (!mutex) throw StoreError(describe_windows("Cannot lock", path, GetLastError()));
    const DWORD waited = WaitForSingleObject(mutex, forever ? INFINITE : static_cast<DWORD>(patience.count()));
    // An abandoned mutex is ours: its holder ended without letting go.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        const DWORD error = GetLastError();
        CloseHandle(mutex);
        if (waited == WAIT_TIMEOUT) throw busy();
        throw StoreError(describe_windows("Cannot lock", path, error));
    }
    handle_ = mutex;
}

FileLock::~FileLock()
{
    if (handle_) {
        ReleaseMutex(static_cast<HANDLE>(handle_));
        CloseHandle(static_cast<HANDLE>(handle_));
    }
}

} // namespace zarnu
