// What a save does its own way on Windows: descriptors through the wide
// API, links, a closed file's rename, and the change made only to a file as
// it was read.
#include "platform/file_io.hpp"
#include "platform/file_io_detail.hpp"
#include "platform/utf8_path.hpp"
#include "platform/wide.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace zarnu {

using file_io_detail::describe;

namespace file_io_detail {

std::string describe_windows(const std::string& what, const std::string& path, unsigned long error)
{
    return what + " \"" + path + "\": " + windows_error_text(error);
}

int os_close(int fd) { return _close(fd); }
int os_sync(int fd) { return _commit(fd); }
int os_unlink(const std::string& p) { return _wunlink(fs_path(p).c_str()); }
long os_write(int fd, const char* d, std::size_t n) { return _write(fd, d, static_cast<unsigned>(n)); }
int open_new(const std::string& name)
{
    return _wopen(fs_path(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int open_for_rewrite(const std::string& path) { return _wopen(fs_path(path).c_str(), _O_WRONLY | _O_BINARY); }
bool os_rename(const std::string& from, const std::string& to)
{
    return MoveFileExW(fs_path(from).c_str(), fs_path(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::string resolve_links(const std::string& path)
{
    std::error_code ec;
    const auto p = fs_path(path);
    if (std::filesystem::is_symlink(p, ec)) {
        const auto target = std::filesystem::weakly_canonical(p, ec);
        if (!ec) return utf8_of(target);
    }
    return path;
}

void sync_folder(const std::filesystem::path&) {}

bool is_read_only(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(fs_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

void remove_if_stale_and_free(const std::filesystem::path& temporary)
{
    // A save still writing holds the file open, and Windows keeps it.
    std::error_code ec;
    std::filesystem::remove(temporary, ec);
}

void mark_live(int) {}

// A new file takes its folder's access list (a user's own folders are the
// user's alone already).
void keep_owner_and_mode(int, const std::string&, Readers) {}

void put_in_place(int fd, const std::string& tmp, const std::string& path, const std::string& requested)
{
    // Windows renames only a closed file.
    if (os_close(fd) != 0) {
        const int err = errno;
        os_unlink(tmp);
        throw StoreError(describe("Cannot write", requested, err));
    }
    if (!os_rename(tmp, path)) {
        const int err = errno;
        os_unlink(tmp);
        throw StoreError(describe("Cannot replace", requested, err));
    }
}

int reserve(int fd, std::size_t size)
{
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0) return errno;
    if (static_cast<std::uint64_t>(st.st_size) < size && _chsize_s(fd, static_cast<__int64>(size)) != 0) return errno;
    return 0;
}

int cut_to(int fd, std::size_t size) { return _chsize_s(fd, static_cast<__int64>(size)) == 0 ? 0 : errno; }

bool write_into_special_file(const std::string&, const std::string&, std::string_view, WriteSink&) { return false; }

namespace {

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    void close()
    {
        if (ok()) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

// The file at `path` held while a change is made: shared with readers
// alone, so that no other program writes it, replaces it, renames or
// removes it until the handle is closed. One that has it open to write
// keeps it from being held: that is a change under way. A reader that
// shares less than a writer's right to remove (the C runtime's fopen) is
// waited for a moment.
Handle hold_file(const std::string& path)
{
    for (int tries = 0;; ++tries) {
        const HANDLE h = CreateFileW(fs_path(path).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return Handle(h);
        if (GetLastError() != ERROR_SHARING_VIOLATION || tries >= 50) return Handle();
        Sleep(2);
    }
}

// It holds `expect`, read through the handle a piece at a time.
bool holds(const Handle& file, const std::string& expect)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || static_cast<std::uint64_t>(size.QuadPart) != expect.size()) return false;
    char piece[65536];
    std::size_t done = 0;
    while (done < expect.size()) {
        DWORD n = 0;
        const auto want = static_cast<DWORD>(std::min(sizeof piece, expect.size() - done));
        if (!ReadFile(file.get(), piece, want, &n, nullptr) || n == 0) return false;
        if (expect.compare(done, n, piece, n) != 0) return false;
        done += n;
    }
    return true;
}

// Renames the held file itself, which its own handle may while it keeps
// every other program from it.
bool rename_held(const Handle& file, const std::string& to)
{
    const std::wstring name = fs_path(to).wstring();
    std::vector<char> buf(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.c_str(), info->FileNameLength);
    return SetFileInformationByHandle(file.get(), FileRenameInfo, info, static_cast<DWORD>(buf.size())) != 0;
}

// Removed once its handle is closed.
bool remove_held(const Handle& file)
{
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &info, sizeof info) != 0;
}

bool taken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

} // namespace

bool put_in_place_if_unchanged(int fd, const std::string& tmp, const std::string& path, const std::string& requested,
                               const std::optional<std::string>& expect)
{
    // Windows renames only a closed file.
    if (os_close(fd) != 0) {
        const int err = errno;
        os_unlink(tmp);
        throw StoreError(describe("Cannot write", requested, err));
    }
    const auto from = fs_path(tmp), to = fs_path(path);
    // Without MOVEFILE_REPLACE_EXISTING a move fails where a file is.
    const auto move_to_free_name = [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0; };
    const auto failed = [&](DWORD error) {
        os_unlink(tmp);
        throw StoreError(describe_windows("Cannot replace", requested, error));
    };
    if (!expect) {
        if (move_to_free_name()) return true;
        const DWORD error = GetLastError();
        if (!taken(error)) failed(error);
        os_unlink(tmp);
        return false;
    }
    Handle old = hold_file(path);
    if (!old.ok() || !holds(old, *expect)) {
        os_unlink(tmp);
        return false;
    }
    // Held, so unchanged from the look to here: it is moved off its name by
    // its own handle, and the new text takes the name only while it is
    // free, so that a file another program put there in that instant stays.
    if (!rename_held(old, aside_name(path))) {
        // A file system that renames no open file: the look just made is
        // the last, and the file is replaced as it is freed.
        old.close();
        if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            failed(GetLastError());
        return true;
    }
    // The new file takes the name by a handle of its own too, held as the
    // card was: no other program replaces it, before the change is said to
    // have landed, with a text it read before.
    Handle own = hold_file(tmp);
    const bool placed = own.ok() ? rename_held(own, path) : move_to_free_name();
    if (!placed) {
        const DWORD error = GetLastError();
        if (own.ok()) {
            remove_held(own);
            own.close();
        } else {
            os_unlink(tmp);
        }
        if (taken(error)) {
            remove_held(old); // the other program's file is newer than the text read
            return false;
        }
        rename_held(old, path);
        throw StoreError(describe_windows("Cannot replace", requested, error));
    }
    remove_held(old);
    return true;
}

bool remove_if_unchanged(const std::string& path, const std::string& expect)
{
    const Handle old = hold_file(path);
    if (!old.ok() || !holds(old, expect)) return false;
    if (!remove_held(old)) throw StoreError(describe_windows("Cannot remove", path, GetLastError()));
    return true;
}

} // namespace file_io_detail

void check_own_plain_file(const std::string& path)
{
    if (path.empty()) throw StoreError("No file name was given.");
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(fs_path(path), ec);
    if (std::filesystem::is_symlink(status)) throw StoreError("\"" + path + "\" is a link, which is not followed.");
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw StoreError("\"" + path + "\" is not a file.");
}

} // namespace zarnu
