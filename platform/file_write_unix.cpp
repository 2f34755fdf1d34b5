// What a save does its own way on POSIX systems: descriptors, links, the
// folder's sync, the permissions a replaced file keeps, the lock that marks
// a live temporary, and the change made only to a file as it was read.
#include "platform/file_io.hpp"
#include "platform/file_io_detail.hpp"
#include "platform/utf8_path.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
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

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file `path` names is the one `st` describes.
bool names(const std::string& path, const struct stat& st)
{
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && same_file(now, st);
}

bool same_times(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The two names' files change places in one step; false where the system
// or its file system has no such rename (errno says which).
bool exchange(const std::string& a, const std::string& b)
{
#ifdef RENAME_EXCHANGE
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a;
    (void)b;
    errno = ENOSYS;
    return false;
#endif
}

bool unsupported(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EPERM; }

// `from` becomes `to` only where there is no file: -1 with EEXIST when
// there is one.
int rename_no_replace(const std::string& from, const std::string& to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!unsupported(errno)) return -1;
#endif
    // A hard link is refused where a name is taken, as atomically.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST || !unsupported(errno)) return -1;
    // No hard links either (a FAT stick): the last look, then the rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

// The file at a path as a change found it, held open while the change is
// made. On Linux a read lease is taken on it: while the lease holds, no
// other program opens it to write or cuts it without the lease showing it
// broken (its open waits until this one is closed), and none has it open
// to write now. A lease the system or file system refuses (not one's own
// file, a network file system) leaves the other checks.
class HeldFile {
public:
    explicit HeldFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK))
    {
        if (fd_ < 0 || ::fstat(fd_, &at_) != 0 || !S_ISREG(at_.st_mode)) {
            close();
            return;
        }
        // Live, as a save's temporary is, for the moment it has one's name.
        mark_live(fd_);
#ifdef F_SETLEASE
        // A broken lease is told by a signal, SIGIO unless another is set,
        // and SIGIO would end the program: SIGURG is ignored unless handled.
        if (::fcntl(fd_, F_SETSIG, SIGURG) == 0 && ::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
            leased_ = true;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            busy_ = true; // another program has it open to write it now
        }
#endif
    }
    ~HeldFile() { close(); } // the lease goes with the descriptor
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // It is there, a regular file, and no one is writing it.
    bool usable() const { return fd_ >= 0 && !busy_; }

    // It holds `expect`, read through this handle a piece at a time.
    bool holds(const std::string& expect) const
    {
        if (static_cast<std::size_t>(at_.st_size) != expect.size()) return false;
        char piece[65536];
        std::size_t done = 0;
        for (;;) {
            const ssize_t n = ::pread(fd_, piece, sizeof piece, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return done == expect.size();
            const auto got = static_cast<std::size_t>(n);
            if (got > expect.size() - done || expect.compare(done, got, piece, got) != 0) return false;
            done += got;
        }
    }

    // Nothing has written it since it was opened, or is about to: the
    // lease unbroken, its size and times as they were.
    bool untouched() const
    {
#ifdef F_GETLEASE
        if (leased_ && ::fcntl(fd_, F_GETLEASE) != F_RDLCK) return false;
#endif
        // Not its change time: the exchange that renames it sets that.
        struct stat now {};
        return ::fstat(fd_, &now) == 0 && now.st_size == at_.st_size && same_times(now.st_mtim, at_.st_mtim);
    }

    // No other program has it open to write, nor is in the midst of
    // opening it so: the read lease taken again, which the system grants
    // only then (readers are no matter). Where there is no lease, what
    // untouched() sees is all there is.
    bool unwritten() const
    {
#ifdef F_SETLEASE
        if (leased_) return ::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0;
#endif
        return true;
    }

    // Still what `path` names.
    bool named(const std::string& path) const { return names(path, at_); }

private:
    void close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    struct stat at_ {};
    bool leased_ = false;
    bool busy_ = false;
};

// A lease on a file of one's own that no other program may open until the
// descriptor is closed (its open waits): taken on the new text while it is
// put in place, so that none reads a text that is to go again. False where
// the system or file system has no leases.
bool fence(int fd)
{
#ifdef F_SETLEASE
    return ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
#else
    (void)fd;
    return false;
#endif
}

// The file open at `fd`, fenced, takes the text of the file at `from`, its
// permissions, owner and times, and keeps them on disk: false where it
// cannot (then `fd` may hold a part of that text).
bool take_on(int fd, const std::string& from)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0) return false;
    struct stat st {};
    // The room first, so that a full disk leaves the text whole.
    bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode) && reserve(fd, static_cast<std::size_t>(st.st_size)) == 0;
    std::vector<char> buf(65536);
    off_t at = 0;
    while (ok) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::pwrite(fd, buf.data(), static_cast<std::size_t>(n), at) == n;
        at += n;
    }
    ::close(in);
    if (!ok || ::ftruncate(fd, at) != 0) return false;
    [[maybe_unused]] const int owned = ::fchown(fd, st.st_uid, st.st_gid);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::fchmod(fd, st.st_mode & 07777) == 0 && ::futimens(fd, times) == 0 && ::fsync(fd) == 0;
}

// Another program has opened the fenced file to write it, or to cut it,
// and waits for the fence to be lifted: what it writes then is what it
// read before, never this file's text.
bool awaited_by_writer(int fd)
{
#ifdef F_GETLEASE
    return ::fcntl(fd, F_GETLEASE) == F_UNLCK;
#else
    (void)fd;
    return false;
#endif
}

// After an exchange that must be undone: `aside` holds what was taken off
// `path`, which goes back. What comes off then is normally this change's
// own file, which goes. One that another program put at `path` meanwhile
// is newer than what went aside: it stays, and the older one goes, without
// taking the name again, where a program that read it would build on it;
// one put there in the instant of the exchange goes back at once. Nothing
// but this change's own file and versions another program itself replaced
// is removed.
void undo_exchange(const std::string& aside, const std::string& path, const struct stat& own)
{
    std::vector<struct stat> placed{own};
    const auto was_placed = [&](const struct stat& st) {
        for (const struct stat& p : placed)
            if (same_file(p, st)) return true;
        return false;
    };
    for (int round = 0; round < 16; ++round) {
        struct stat going {}, there {};
        if (::lstat(aside.c_str(), &going) != 0) return;
        if (::lstat(path.c_str(), &there) == 0 && !was_placed(there)) {
            ::unlink(aside.c_str());
            return;
        }
        if (!exchange(aside, path) && ::rename(aside.c_str(), path.c_str()) != 0) return;
        placed.push_back(going);
        struct stat off {};
        if (::lstat(aside.c_str(), &off) != 0) return; // the plain rename: nothing came off
        if (was_placed(off)) {
            ::unlink(aside.c_str());
            return;
        }
    }
}

} // namespace

bool put_in_place_if_unchanged(int fd, const std::string& tmp, const std::string& path, const std::string& requested,
                               const std::optional<std::string>& expect)
{
    const auto drop = [&] {
        os_close(fd);
        os_unlink(tmp);
        return false;
    };
    const auto fail = [&](int err) {
        drop();
        throw StoreError(describe("Cannot replace", requested, err));
    };
    if (!expect) {
        if (rename_no_replace(tmp, path) == 0) {
            os_close(fd);
            return true;
        }
        if (errno == EEXIST) return drop();
        fail(errno);
    }
    const bool fenced = fence(fd);
    const HeldFile old(path);
    if (!old.usable() || !old.holds(*expect)) return drop();
    struct stat own {};
    if (::fstat(fd, &own) != 0) fail(errno);
    // The last look, then at once the rename: one that exchanges, so that
    // what it took off can be looked at after, and put back.
    if (!old.untouched() || !old.named(path)) return drop();
    if (!exchange(tmp, path)) {
        if (!unsupported(errno)) fail(errno);
        // No exchange on this file system: the look just made is the last.
        if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);
        os_close(fd);
        return true;
    }
    // `tmp` now names what was at `path`: the file looked at, unless
    // another program renamed its own over it in the moment between, and
    // untouched, unless one wrote it meanwhile or has it open to write it.
    // Only then may it go.
    if (old.named(tmp) && old.untouched() && old.holds(*expect) && old.unwritten()) {
        os_unlink(tmp);
        // The change landed unless a program that read the card before the
        // exchange, and so never this text, has since renamed its own over
        // the new file, or waits on the fence to write it: its text stands,
        // and the change is left for the next run. The look is the last
        // thing before the fence is lifted.
        const bool stays = names(path, own) && !(fenced && awaited_by_writer(fd));
        os_close(fd);
        return stays;
    }
    // Another program came in the moment between. The new file, at the
    // name and fenced, takes the text of what came off: a program that
    // opened it meanwhile waits on the fence and reads, once it is lifted,
    // that text, not this change's, and a program that writes from what it
    // read keeps its own change.
    const bool took = fenced && take_on(fd, tmp);
    if (took && !old.named(tmp)) {
        // Another program's file, renamed in between the last look and the
        // exchange: the new file, holding it now, stays, so that the name
        // never holds an older text than it has held (a program that read
        // one there would write it over the newer). Its own file goes.
        os_unlink(tmp);
        os_close(fd);
        return false;
    }
    // Else the file looked at goes back: a program writing it holds it by
    // its handle.
    undo_exchange(tmp, path, own);
    os_close(fd);
    return false;
}

bool remove_if_unchanged(const std::string& path, const std::string& expect)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        // A link is removed itself, its file looked at through it.
        if (::unlink(path.c_str()) != 0) throw StoreError(describe("Cannot remove", path, errno));
        return true;
    }
    const HeldFile old(path);
    if (!old.usable() || !old.holds(expect) || !old.untouched()) return false;
    // Taken off its name first, then looked at: put back when it changed.
    const std::string aside = aside_name(path);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        if (errno == ENOENT) return false;
        throw StoreError(describe("Cannot remove", path, errno));
    }
    if (old.named(aside) && old.untouched() && old.holds(expect) && old.unwritten()) {
        ::unlink(aside.c_str());
        return true;
    }
    // Another program's: back, unless it has put yet another there since,
    // which is newer.
    if (rename_no_replace(aside, path) != 0 && errno == EEXIST) ::unlink(aside.c_str());
    return false;
}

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
