#include "console.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string_view>

#ifdef _WIN32
#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include "platform/wide.hpp"
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include "failure.hpp"

namespace zarnu::cli {

namespace {

#ifdef _WIN32

// How a shell reports a process that a closed pipe ended: 128 + SIGPIPE.
constexpr int kGonePipeExit = 128 + 13;

// The bytes up to the last whole UTF-8 sequence: a character cut between
// two writes waits for the rest.
std::size_t whole_prefix(const std::string& bytes)
{
    // Steps back over the continuation bytes at the end to the lead byte, and compares the length
    // it announces with the bytes there. For E2 82, back is 1 and need is 3, more than the 2
    // present, so both bytes are held back. Bytes that form no sequence are let through, so they
    // can't pile up.
    std::size_t end = bytes.size();
    std::size_t back = 0;
    while (back < 4 && back < end && (static_cast<unsigned char>(bytes[end - 1 - back]) & 0xC0) == 0x80) ++back;
    if (back < end) {
        const auto lead = static_cast<unsigned char>(bytes[end - 1 - back]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (need > back + 1) return end - 1 - back;
    }
    return end;
}

bool is_console(HANDLE h)
{
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

#endif

// Standard output or error: what the tool writes is held (standard error
// writes each message at once, through unitbuf) and written all or not at
// all; the first failure's reason is kept, and nothing is written after it.
class StandardStream : public std::streambuf {
public:
#ifdef _WIN32
    StandardStream(int fd, bool open) : open_(open), fd_(fd), handle_(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))
    {
        if (handle_ == INVALID_HANDLE_VALUE || handle_ == nullptr) open_ = false;
        console_ = open_ && is_console(handle_);
    }
#else
    StandardStream(int fd, bool open) : open_(open), fd_(fd) {}
#endif

    // Empty while every write went through.
    const std::string& failure() const { return reason_; }

    // Writes out what is held; false when this or an earlier write failed.
    bool drain()
    {
        if (!reason_.empty()) return false;
        if (pending_.empty()) return true;
        std::size_t whole = pending_.size();
#ifdef _WIN32
        if (console_) whole = whole_prefix(pending_);
#endif
        if (!open_) reason_ = std::strerror(EBADF);
        const bool written = open_ && write_bytes(std::string_view(pending_).substr(0, whole));
        pending_.erase(0, written ? whole : pending_.size());
        return written;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return drain() ? traits_type::not_eof(c) : traits_type::eof();
        if (!reason_.empty()) return traits_type::eof();
        pending_ += traits_type::to_char_type(c);
        return pending_.size() < kHeld || drain() ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        if (!reason_.empty()) return 0;
        pending_.append(s, static_cast<std::size_t>(n));
        return pending_.size() < kHeld || drain() ? n : 0;
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    static constexpr std::size_t kHeld = std::size_t{64} * 1024;

#ifdef _WIN32
    bool write_bytes(std::string_view bytes)
    {
        if (console_) {
            const std::wstring text = zarnu::wide_of(bytes);
            for (std::size_t at = 0; at < text.size();) {
                DWORD written = 0;
                const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 16 * 1024));
                if (!WriteConsoleW(handle_, text.data() + at, chunk, &written, nullptr) || written == 0) {
                    reason_ = zarnu::windows_error_text(GetLastError());
                    return false;
                }
                at += written;
            }
            return true;
        }
        // Through the C library, so that a failure is told in the words a
        // file's write uses ("No space left on device"), as on Linux.
        while (!bytes.empty()) {
            const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 20));
            _doserrno = 0;
            const int n = _write(fd_, bytes.data(), chunk);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            const int err = n == 0 ? ENOSPC : errno;
            const unsigned long error = _doserrno;
            // The reader has gone (Windows says the pipe is being closed, wine
            // that it is not connected): the tool ends as SIGPIPE ends it
            // elsewhere.
            if (err == EPIPE || error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED)
                std::_Exit(kGonePipeExit);
            reason_ = std::strerror(err);
            return false;
        }
        return true;
    }
#else
    bool write_bytes(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            const int err = n == 0 ? ENOSPC : errno;
            if (err == EINTR) continue;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                // A descriptor left non-blocking by whoever shares it.
                pollfd ready{fd_, POLLOUT, 0};
                ::poll(&ready, 1, -1);
                continue;
            }
            reason_ = std::strerror(err);
            return false;
        }
        return true;
    }
#endif

    bool open_;
    int fd_;
#ifdef _WIN32
    HANDLE handle_;
    bool console_ = false;
#endif
    std::string pending_;
    std::string reason_;
};

// Never destroyed: the C++ library flushes std::cout once more as the
// process ends, after every object of the tool's own is gone.
StandardStream* g_out = nullptr;
StandardStream* g_err = nullptr;

} // namespace

void use_standard_streams()
{
    bool open[3] = {true, true, true};
#ifndef _WIN32
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        open[fd] = false;
        const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
#endif
    std::cout.flush();
    g_out = new StandardStream(1, open[1]);
    g_err = new StandardStream(2, open[2]);
    std::cout.rdbuf(g_out);
    std::cerr.rdbuf(g_err);
    std::cerr.setf(std::ios::unitbuf);
}

void flush_standard_output()
{
    std::cout.flush();
    if (g_out && !g_out->drain()) fail("write error: " + g_out->failure());
}

std::optional<std::string> close_standard_output()
{
    if (!g_out) return std::nullopt;
    if (!g_out->drain()) return g_out->failure();
#ifndef _WIN32
    // Some file systems (NFS) tell a failed write only at the close. The
    // slot is held by the null device after, as at the start. (On Windows
    // standard output and error may be one handle: it stays open.)
    if (::close(1) != 0 && errno != EINTR) return std::string(std::strerror(errno));
    if (const int held = ::open("/dev/null", O_WRONLY); held >= 0 && held != 1) {
        ::dup2(held, 1);
        ::close(held);
    }
#endif
    return std::nullopt;
}

bool standard_error_failed()
{
    return g_err && !g_err->drain();
}

#ifdef _WIN32

std::vector<std::string> utf8_arguments(int, char**)
{
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> out;
    // Starts at 1 to leave out the tool's name. The array is one block from the system, released
    // by the LocalFree below.
    for (int i = 1; wide && i < n; ++i) out.push_back(zarnu::utf8_of(wide[i]));
    if (wide) LocalFree(wide);
    return out;
}

namespace {

// The console's input mode as it was before the prompt, for Ctrl-C and
// Ctrl-Break too: the console outlives the tool, and echo must come back.
HANDLE g_promptInput = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;

BOOL WINAPI restore_echo(DWORD)
{
    if (g_promptInput != INVALID_HANDLE_VALUE) SetConsoleMode(g_promptInput, g_savedMode);
    return FALSE; // and on to the default: the tool ends
}

} // namespace

std::optional<std::string> read_console_password(const char* prompt)
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return std::nullopt;
    g_promptInput = in;
    g_savedMode = mode;
    // Registered once both globals are filled, since the handler reads them as soon as it can run.
    SetConsoleCtrlHandler(restore_echo, TRUE);
    // Echo off before the prompt shows, so that nothing typed is echoed.
    SetConsoleMode(in, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::cerr << prompt << std::flush;
    std::wstring line;
    wchar_t buffer[256];
    DWORD got = 0;
    // One call gives at most 256 units, so a longer line takes several rounds until its line end
    // is seen.
    while (ReadConsoleW(in, buffer, 256, &got, nullptr) && got > 0) {
        line.append(buffer, got);
        if (line.find(L'\n') != std::wstring::npos || line.find(L'\r') != std::wstring::npos) break;
        if (line.size() > std::size_t{64} * 1024) break;
    }
    // The mode goes back before the handler is removed, so an interrupt between the two still
    // finds echo restored.
    SetConsoleMode(in, mode);
    SetConsoleCtrlHandler(restore_echo, FALSE);
    g_promptInput = INVALID_HANDLE_VALUE;
    // The user's Enter was not echoed either, so the cursor is moved on here.
    std::cerr << "\n";
    if (const auto end = line.find_first_of(L"\r\n"); end != std::wstring::npos) line.resize(end);
    // An empty line gives an empty string, which differs from the nullopt for input that is no
    // console.
    return zarnu::utf8_of(line);
}

#else

std::optional<std::string> read_console_password(const char*)
{
    return std::nullopt;
}

std::vector<std::string> utf8_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

#endif

} // namespace zarnu::cli
