// Reading a regular file alone, and mapping one, on POSIX systems.
#include "platform/file_io.hpp"
#include "platform/file_io_detail.hpp"
#include "platform/utf8_path.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarnu {

using file_io_detail::describe;
using file_io_detail::kNotAFile;

std::string read_regular_file(const std::string& path, std::size_t max_bytes)
{
    // Opened without waiting (a FIFO's open blocks until a writer comes),
    // then refused unless it is a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        if (errno == ENOENT) throw StoreError("There is no file of that name.");
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) throw StoreError(kNotAFile); // cannot be opened
        throw StoreError(describe("Cannot open", path, errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        throw StoreError(folder ? "That is a folder, not a file." : kNotAFile);
    }
    std::string data;
    // Read into room of its size: growing by doubling held half as much again.
    data.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes) + 1);
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int err = errno;
            ::close(fd);
            throw StoreError(describe("Cannot read", path, err));
        }
        if (got == 0) break;
        data.append(buf, static_cast<std::size_t>(got));
        if (data.size() > max_bytes) {
            ::close(fd);
            throw StoreError("The file is too large.");
        }
    }
    ::close(fd);
    return data;
}

namespace {
const char* g_cutShortMessage = nullptr;
int g_cutShortCode = 2;
} // namespace
FileBytes::FileBytes(const std::string& path, std::size_t max_bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        if (fd >= 0) ::close(fd);
        owned_ = read_file(path, max_bytes);
        return;
    }
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
        ::close(fd);
        throw StoreError("The file is too large.");
    }
    void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) {
        ::close(fd);
        owned_ = read_file(path, max_bytes);
        return;
    }
    // Read once from the start to the end.
    ::madvise(at, static_cast<std::size_t>(st.st_size), MADV_SEQUENTIAL);
    map_ = at;
    size_ = static_cast<std::size_t>(st.st_size);
    fd_ = fd; // kept, to see the file's size again once it is read
}

FileBytes::~FileBytes()
{
    if (map_) ::munmap(map_, size_);
    if (fd_ >= 0) ::close(fd_);
}

void FileBytes::releaseBefore(std::size_t offset)
{
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t whole = std::min(offset, size_) / page * page;
    // A private mapping of a file read only: its pages come from the file.
    if (map_ && whole > 0) ::madvise(map_, whole, MADV_DONTNEED);
}

bool FileBytes::cutShort() const
{
    // A cut in the last page reads as zeros rather than faulting: only the
    // file's size, seen again, tells.
    struct stat st {};
    return fd_ >= 0 && (::fstat(fd_, &st) != 0 || static_cast<unsigned long long>(st.st_size) < size_);
}

namespace {
extern "C" void cut_short(int)
{
    if (g_cutShortMessage) {
        const std::size_t n = std::strlen(g_cutShortMessage);
        [[maybe_unused]] const auto w = ::write(2, g_cutShortMessage, n);
    }
    ::_exit(g_cutShortCode);
}
} // namespace

void on_mapped_file_cut_short(const char* message, int code)
{
    g_cutShortMessage = message;
    g_cutShortCode = code;
    struct sigaction action {};
    action.sa_handler = cut_short;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

} // namespace zarnu
