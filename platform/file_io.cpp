#include "platform/file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarnu {
namespace {

std::string describe(const std::string& what, const std::string& path, int err)
{
    return what + " \"" + path + "\": " + std::strerror(err);
}

std::filesystem::path fs_path(const std::string& utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifdef _WIN32
int os_close(int fd) { return _close(fd); }
int os_sync(int fd) { return _commit(fd); }
int os_unlink(const std::string& p) { return _wunlink(fs_path(p).c_str()); }
long os_write(int fd, const char* d, std::size_t n) { return _write(fd, d, static_cast<unsigned>(n)); }
int make_temp(std::string& tmpl)
{
    // _mktemp_s wants a template ending in XXXXXX; the open then must not
    // race with another creator, hence _O_EXCL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (_mktemp_s(buf.data(), buf.size()) != 0) return -1;
    tmpl.assign(buf.data());
    return _wopen(fs_path(tmpl).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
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
int make_temp(std::string& tmpl)
{
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = ::mkstemp(buf.data());
    tmpl.assign(buf.data());
    return fd;
}
bool os_rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }
#endif

} // namespace

long WriteSink::write(int fd, const char* data, std::size_t n)
{
    return os_write(fd, data, n);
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
    if (!std::filesystem::is_regular_file(p, ec))
        throw StoreError("There is no file of that name.");
    std::ifstream in(p, std::ios::binary);
    if (!in) throw StoreError(describe("Cannot open", path, errno));
    std::string data;
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        data.append(buf, static_cast<std::size_t>(in.gcount()));
        if (data.size() > max_bytes) throw StoreError("The file is too large.");
    }
    if (in.bad()) throw StoreError(describe("Cannot read", path, errno));
    return data;
}

void write_file_atomically(const std::string& path, std::string_view data, WriteSink& sink)
{
    if (path.empty()) throw StoreError("No file name was given");
    const auto target = fs_path(path);
    auto folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const auto name = target.filename().u8string();
    const auto tmpl_path = folder / std::filesystem::path(u8"." + name + u8".XXXXXX");
    const auto tmpl_u8 = tmpl_path.u8string();
    std::string tmp(tmpl_u8.begin(), tmpl_u8.end());

    const int fd = make_temp(tmp);
    if (fd < 0) throw StoreError(describe("Cannot write", path, errno));

    auto fail = [&](const char* what, int err) {
        if (fd >= 0) os_close(fd);
        os_unlink(tmp);
        throw StoreError(describe(what, path, err));
    };

    std::size_t done = 0;
    while (done < data.size()) {
        const long n = sink.write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("Cannot write", errno);
        }
        if (n == 0) fail("Cannot write", ENOSPC);
        done += static_cast<std::size_t>(n);
    }
#ifndef _WIN32
    // Keep the permissions of the file being replaced; a new file gets the
    // usual ones, as if created directly.
    struct stat st {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
#endif
    if (os_sync(fd) != 0) fail("Cannot write", errno);
    const int closed = os_close(fd);
    if (closed != 0) {
        const int err = errno;
        os_unlink(tmp);
        throw StoreError(describe("Cannot write", path, err));
    }
    if (!os_rename(tmp, path)) {
        const int err = errno;
        os_unlink(tmp);
        throw StoreError(describe("Cannot replace", path, err));
    }
}

} // namespace zarnu
