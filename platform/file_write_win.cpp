// What a save does its own way on Windows: descriptors through the wide
// API, links, a closed file's rename.
#include "platform/file_io.hpp"
#include "platform/file_io_detail.hpp"
#include "platform/utf8_path.hpp"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace zarnu {

using file_io_detail::describe;

namespace file_io_detail {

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
