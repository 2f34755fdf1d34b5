// What a save does its own way on POSIX systems: descriptors, links, the
// folder's sync, the permissions a replaced file keeps, the lock that marks
// a live temporary.
#include "platform/file_io.hpp"
#include "platform/file_io_detail.hpp"
#include "platform/utf8_path.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarnu {

using file_io_detail::describe;

namespace file_io_detail {

namespace {
// Read once, at start, before any thread can create files: computing it
// later would mean changing the process-wide umask for a moment.
mode_t read_umask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
const mode_t kUmask = read_umask();
} // namespace

int os_close(int fd) { return ::close(fd); }
int os_sync(int fd) { return ::fsync(fd); }
int os_unlink(const std::string& p) { return ::unlink(p.c_str()); }
long os_write(int fd, const char* d, std::size_t n) { return static_cast<long>(::write(fd, d, n)); }
int open_new(const std::string& name)
{
    return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}
int open_for_rewrite(const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW); }
bool os_rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

// The file a save of `path` replaces: symbolic links are followed (a
// dangling one names the file to create), so that the link itself stays.
std::string resolve_links(const std::string& path)
{
    std::string p = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
        if (n < 0) throw StoreError(describe("Cannot follow the link", path, errno));
        std::string target(buf.data(), static_cast<std::size_t>(n));
        if (target.empty() || target[0] != '/') {
            const auto slash = p.rfind('/');
            target.insert(0, slash == std::string::npos ? std::string() : p.substr(0, slash + 1));
        }
        p = target;
    }
    throw StoreError(describe("Cannot follow the link", path, ELOOP));
}

void sync_folder(const std::filesystem::path& folder)
{
    const int fd = ::open(utf8_of(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd); // some file systems cannot; the rename is done either way
    ::close(fd);
}

bool is_read_only(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // No write bit at all is read-only even for a user whom the system would
    // let write.
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

void remove_if_stale_and_free(const std::filesystem::path& temporary)
{
    const int fd = ::open(utf8_of(temporary).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(utf8_of(temporary).c_str());
    ::close(fd);
}

void mark_live(int fd) { ::flock(fd, LOCK_EX | LOCK_NB); }

void keep_owner_and_mode(int fd, const std::string& path, Readers readers)
{
    // Keep the permissions of the file being replaced; a new file gets the
    // usual ones, as if created directly, or its owner's alone when asked.
    // Its owner and group stay too where the system lets them (root saving
    // a user's book leaves it the user's); the owner first, since a change
    // of owner clears the set-id bits.
    struct stat st {};
    const bool replacing = ::stat(path.c_str(), &st) == 0;
    if (replacing && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    // A file for its owner alone (a locked book's, its cards) loses any
    // group or other reader the file it replaces had.
    const mode_t mode = replacing ? (st.st_mode & (readers == Readers::OwnerOnly ? 07700 : 07777))
                                  : ((readers == Readers::OwnerOnly ? 0600 : 0666) & ~kUmask);
    ::fchmod(fd, mode);
}

void put_in_place(int fd, const std::string& tmp, const std::string& path, const std::string& requested)
{
    // The lock goes with the descriptor, after the rename: until then the
    // temporary is live. The data was flushed before, so a failing close
    // loses nothing.
    if (!os_rename(tmp, path)) {
        const int err = errno;
        os_close(fd);
        os_unlink(tmp);
        throw StoreError(describe("Cannot replace", requested, err));
    }
    os_close(fd);
}

int reserve(int fd, std::size_t size)
{
    if (size == 0) return 0;
    const int err = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    return err == EOPNOTSUPP || err == EINVAL ? 0 : err;
}

int cut_to(int fd, std::size_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno; }

} // namespace file_io_detail

void check_own_plain_file(const std::string& path)
{
    if (path.empty()) throw StoreError("No file name was given.");
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw StoreError(describe("Cannot look at", path, errno));
    }
    if (S_ISLNK(st.st_mode)) throw StoreError("\"" + path + "\" is a symbolic link, which is not followed.");
    if (!S_ISREG(st.st_mode)) throw StoreError("\"" + path + "\" is not a file.");
    if (st.st_uid != ::geteuid()) throw StoreError("\"" + path + "\" belongs to another user.");
}

namespace file_io_detail {

bool write_into_special_file(const std::string& path, const std::string& requested, std::string_view data,
                             WriteSink& sink)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return false;
    if (S_ISDIR(st.st_mode)) throw StoreError("\"" + requested + "\" is a folder, not a file.");
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw StoreError(describe("Cannot write", requested, errno));
    write_all(fd, data, sink, [&](int err) {
        ::close(fd);
        throw StoreError(describe("Cannot write", requested, err));
    });
    if (::close(fd) != 0) throw StoreError(describe("Cannot write", requested, errno));
    return true;
}

} // namespace file_io_detail

} // namespace zarnu
