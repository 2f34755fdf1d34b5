// The book lock on POSIX systems: flock on the book itself.
#include "platform/file_io.hpp"
#include "platform/file_io_detail.hpp"
#include "platform/utf8_path.hpp"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarnu {

using file_io_detail::describe;


FileLock::FileLock(const std::string& path) : FileLock(path, std::chrono::milliseconds::max()) {}

FileLock::FileLock(const std::string& path, std::chrono::milliseconds patience)
{
    const bool forever = patience == std::chrono::milliseconds::max();
    const auto busy = [&] {
        return StoreError("Another program is changing \"" + path + "\"; try again in a moment.");
    };
    const auto deadline = forever ? std::chrono::steady_clock::time_point::max()
                                  : std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Opened without waiting: a FIFO's open would block for a writer.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        // Worded as every read of a missing file is.
        if (fd < 0 && errno == ENOENT) throw StoreError("There is no file of that name.");
        if (fd < 0) throw StoreError(describe("Cannot open", path, errno));
        int locked = 0;
        for (;;) {
            locked = ::flock(fd, forever ? LOCK_EX : LOCK_EX | LOCK_NB);
            if (locked == 0 || errno == EINTR) {
                if (locked == 0) break;
                continue;
            }
            if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) break;
            ::usleep(20000); // another holder: look again shortly
        }
        if (locked != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            throw busy();
        }
        struct stat held {}, now {};
        if (locked == 0 && ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino) {
            fd_ = fd;
            return;
        }
        ::close(fd); // replaced while we waited: the new file is the one to hold
        if (locked != 0) throw StoreError(describe("Cannot lock", path, errno));
    }
}

FileLock::~FileLock()
{
    if (fd_ >= 0) ::close(fd_);
}

} // namespace zarnu
