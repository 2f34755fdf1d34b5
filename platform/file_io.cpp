#include "platform/file_io.hpp"
#include "platform/file_io_detail.hpp"
#include "platform/utf8_path.hpp"
#include "core/fnv.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <vector>
#include <cctype>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <csignal>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarnu {
namespace {

using file_io_detail::describe;


#ifdef _WIN32
int os_close(int fd) { return _close(fd); }
int os_sync(int fd) { return _commit(fd); }
int os_unlink(const std::string& p) { return _wunlink(fs_path(p).c_str()); }
long os_write(int fd, const char* d, std::size_t n) { return _write(fd, d, static_cast<unsigned>(n)); }
int open_new(const std::string& name)
{
    return _wopen(fs_path(name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
bool os_rename(const std::string& from, const std::string& to)
{
    return MoveFileExW(fs_path(from).c_str(), fs_path(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
#else
int os_close(int fd) { return ::close(fd); }
int os_sync(int fd) { return ::fsync(fd); }
int os_unlink(const std::string& p) { return ::unlink(p.c_str()); }
long os_write(int fd, const char* d, std::size_t n) { return static_cast<long>(::write(fd, d, n)); }
int open_new(const std::string& name)
{
    return ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}
bool os_rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }
#endif

// The check that ends a temporary's name: a file merely named like one
// (".zt1a2b3c4d.mydata") is never taken for a save's own.
std::string name_check(std::string_view stem)
{
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(fnv1a_32(stem) & 0xffffu) ^ 0x5a17u);
    return std::string(".") + hex;
}

// Six random letters and digits, then the check, in place of the XXXXXX at
// the end of `tmpl`; opened exclusively, so that no other file is taken.
int make_temp(std::string& tmpl)
{
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    if (tmpl.size() < 6 || tmpl.compare(tmpl.size() - 6, 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    std::random_device random;
    const std::string base = tmpl.substr(0, tmpl.size() - 6);
#ifdef _WIN32
    const auto slash = base.find_last_of("\\/");
#else
    const auto slash = base.find_last_of('/');
#endif
    const std::string folder = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
    const std::string prefix = base.substr(folder.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string letters;
        for (int i = 0; i < 6; ++i) letters += kChars[random() % (sizeof kChars - 1)];
        const std::string name = folder + temporary_name(prefix, letters);
        const int fd = open_new(name);
        if (fd >= 0 || errno != EEXIST) {
            if (fd >= 0) tmpl = name;
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

std::string temporary_name(const std::string& prefix, const std::string& random)
{
    return prefix + random + name_check(prefix + random);
}

bool is_own_temporary(const std::string& name, const std::string& prefix)
{
    constexpr std::size_t kRandom = 6, kCheck = 5;
    if (name.size() != prefix.size() + kRandom + kCheck || name.rfind(prefix, 0) != 0) return false;
    const std::string stem = name.substr(0, prefix.size() + kRandom);
    for (std::size_t i = prefix.size(); i < stem.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(stem[i]))) return false;
    return name.compare(stem.size(), kCheck, name_check(stem)) == 0;
}

long WriteSink::write(int fd, const char* data, std::size_t n)
{
    return os_write(fd, data, n);
}

int WriteSink::createTemporary(std::string& tmpl)
{
    return make_temp(tmpl);
}

WriteSink& default_write_sink()
{
    static WriteSink sink;
    return sink;
}

std::string read_file(const std::string& path, std::size_t max_bytes)
{
    std::error_code ec;
    const auto p = fs_path(path);
    // A FIFO or a device (`<(...)`, /dev/stdin) is read as a file is.
    const auto status = std::filesystem::status(p, ec);
    if (!std::filesystem::exists(status)) throw StoreError("There is no file of that name.");
    if (std::filesystem::is_directory(status)) throw StoreError("That is a folder, not a file.");
    std::ifstream in(p, std::ios::binary);
    if (!in) throw StoreError(describe("Cannot open", path, errno));
    std::string data;
    if (std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(p, ec);
        if (!ec) data.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, max_bytes)) + 1);
    }
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        data.append(buf, static_cast<std::size_t>(in.gcount()));
        if (data.size() > max_bytes) throw StoreError("The file is too large.");
    }
    if (in.bad()) throw StoreError(describe("Cannot read", path, errno));
    return data;
}

void check_own_plain_file(const std::string& path)
{
    if (path.empty()) throw StoreError("No file name was given.");
#ifdef _WIN32
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(fs_path(path), ec);
    if (std::filesystem::is_symlink(status)) throw StoreError("\"" + path + "\" is a link, which is not followed.");
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw StoreError("\"" + path + "\" is not a file.");
#else
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return;
        throw StoreError(describe("Cannot look at", path, errno));
    }
    if (S_ISLNK(st.st_mode)) throw StoreError("\"" + path + "\" is a symbolic link, which is not followed.");
    if (!S_ISREG(st.st_mode)) throw StoreError("\"" + path + "\" is not a file.");
    if (st.st_uid != ::geteuid()) throw StoreError("\"" + path + "\" belongs to another user.");
#endif
}

void write_own_file_atomically(const std::string& path, std::string_view data, WriteSink& sink)
{
    check_own_plain_file(path);
    write_file_atomically(path, data, sink, Readers::OwnerOnly);
}


std::string temporary_prefix(const std::string& path)
{
    // FNV-1a of the file name: eight hex digits, whatever its length.
    const std::uint32_t h = fnv1a_32(utf8_of(fs_path(path).filename()));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h));
    return std::string(".zt") + hex + ".";
}

namespace {

// A temporary younger than this is never taken for stale: its save may have
// made it an instant ago and not yet locked it.
constexpr auto kStaleAfter = std::chrono::seconds(5);

#ifndef _WIN32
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
#else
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
#endif

bool is_read_only(const std::string& path)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(fs_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // No write bit at all is read-only even for a user whom the system would
    // let write.
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
#endif
}

// Removes what earlier saves of this file left when they were killed: the
// temporaries of its prefix (empty: of any file's) that are old enough and
// that no save holds locked.
void remove_stale_temporaries(const std::filesystem::path& folder, const std::string& prefix)
{
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    const std::size_t prefixSize = temporary_prefix("x").size();
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = utf8_of(entry.path().filename());
        const std::string own = prefix.empty() ? name.substr(0, std::min(prefixSize, name.size())) : prefix;
        if (own.rfind(".zt", 0) != 0 || !is_own_temporary(name, own)) continue;
        std::error_code e2;
        if (!entry.is_regular_file(e2) || entry.is_symlink(e2)) continue;
        const auto written = entry.last_write_time(e2);
        if (e2 || now - written < kStaleAfter) continue;
#ifdef _WIN32
        // A save still writing holds the file open, and Windows keeps it.
        std::filesystem::remove(entry.path(), e2);
#else
        const int fd = ::open(utf8_of(entry.path()).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(utf8_of(entry.path()).c_str());
        ::close(fd);
#endif
    }
}

} // namespace

bool change_file_if_unchanged(const std::string& path, const std::optional<std::string>& expect,
                              const std::optional<std::string>& text, Readers readers)
{
    std::error_code ec;
    const bool exists = std::filesystem::exists(fs_path(path), ec);
    bool same = !expect && !exists && !ec;
    if (expect && exists) {
        try {
            // A file grown past what was read is changed: no need to read it all.
            same = read_regular_file(path, expect->size()) == *expect;
        } catch (const StoreError&) {
            same = false; // gone, grown, or no longer a regular file
        }
    }
    if (!same) return false;
    if (text) {
        write_file_atomically(path, *text, default_write_sink(), readers);
    } else if (!std::filesystem::remove(fs_path(path), ec) || ec) {
        throw StoreError(describe("Cannot remove", path, ec ? ec.value() : ENOENT));
    }
    return true;
}

void remove_stale_save_temporaries(const std::string& folder)
{
    remove_stale_temporaries(fs_path(folder), {});
}

namespace {

void write_all(int fd, std::string_view data, WriteSink& sink, const std::function<void(int)>& fail)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const long n = sink.write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) fail(ENOSPC);
        done += static_cast<std::size_t>(n);
    }
}

// A device, a FIFO or a terminal is written into, as cp and tee do: it is
// never replaced by a plain file, whoever saves. False for a regular file or
// none, which are saved the usual way.
bool write_into_special_file(const std::string& path, const std::string& requested, std::string_view data,
                             WriteSink& sink)
{
#ifdef _WIN32
    (void)path, (void)requested, (void)data, (void)sink;
    return false;
#else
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
#endif
}

// The fallback for a folder the user cannot write: the file itself is
// rewritten. Not atomic, so used only when no temporary can be made.
bool rewrite_in_place(const std::string& path, std::string_view data, WriteSink& sink)
{
#ifdef _WIN32
    const int fd = _wopen(fs_path(path).c_str(), _O_WRONLY | _O_BINARY);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
#endif
    if (fd < 0) return false;
    // The room for the new text is taken first, so that a full disk refuses
    // the save with the old text whole; the new text is then written over
    // the old from the start, and only the old text's tail is cut.
    auto refuse = [&](int err) {
        os_close(fd);
        throw StoreError(describe("Cannot write", path, err));
    };
#ifdef _WIN32
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0) refuse(errno);
    if (static_cast<std::uint64_t>(st.st_size) < data.size() && _chsize_s(fd, static_cast<__int64>(data.size())) != 0)
        refuse(errno);
#else
    if (!data.empty()) {
        const int err = ::posix_fallocate(fd, 0, static_cast<off_t>(data.size()));
        if (err != 0 && err != EOPNOTSUPP && err != EINVAL) refuse(err);
    }
#endif
    auto fail = [&](int err) {
        os_close(fd);
        throw StoreError(describe("Cannot write", path, err) + " (the file was being rewritten in place and may be damaged)");
    };
    write_all(fd, data, sink, fail);
#ifdef _WIN32
    if (_chsize_s(fd, static_cast<__int64>(data.size())) != 0) fail(errno);
#else
    if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0) fail(errno);
#endif
    if (os_sync(fd) != 0) fail(errno);
    if (os_close(fd) != 0) throw StoreError(describe("Cannot write", path, errno));
    return true;
}

} // namespace

// On Windows a new file takes its folder's access list (a user's own
// folders are the user's alone already), so `readers` counts on POSIX only.
void write_file_atomically(const std::string& requested, std::string_view data, WriteSink& sink,
                           [[maybe_unused]] Readers readers)
{
    if (requested.empty()) throw StoreError("No file name was given");
    const std::string path = resolve_links(requested);
    if (write_into_special_file(path, requested, data, sink)) return;
    if (is_read_only(path)) throw StoreError("The file \"" + requested + "\" is read-only.");
    const auto target = fs_path(path);
    auto folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const std::string prefix = temporary_prefix(path);
    remove_stale_temporaries(folder, prefix);
    std::string tmp = utf8_of(folder / fs_path(prefix + "XXXXXX"));

    const int fd = sink.createTemporary(tmp);
    if (fd < 0) {
        const int err = errno;
        // Only a folder that refuses a new file for want of permission falls
        // back on the rewrite in place; a full disk, no free inode or too
        // many open files refuse the save and leave the file as it was.
        std::error_code ec;
        if ((err == EACCES || err == EPERM) && std::filesystem::is_regular_file(target, ec) &&
            rewrite_in_place(path, data, sink))
            return;
        throw StoreError(describe("Cannot write", requested, err));
    }
#ifndef _WIN32
    // Marks the temporary as live, so that no other save takes it for stale.
    ::flock(fd, LOCK_EX | LOCK_NB);
#endif

    auto fail = [&](int err) {
        os_close(fd);
        os_unlink(tmp);
        throw StoreError(describe("Cannot write", requested, err));
    };
    write_all(fd, data, sink, fail);
#ifndef _WIN32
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
#endif
    if (os_sync(fd) != 0) fail(errno);
#ifdef _WIN32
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
#else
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
#endif
    sync_folder(folder);
}

} // namespace zarnu
