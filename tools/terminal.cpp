#include "terminal.hpp"

#include <cstdio>
#include <cwchar>
#include <iostream>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include "console.hpp"
#include "contacts/import.hpp"
#include "core/utf8.hpp"
#include "failure.hpp"

namespace zarnu::cli {

// One line, of at most 64 KiB: a password longer than that is no password,
// and a line without end must not take the tool's memory.
namespace {

// A line of UTF-16 after its byte-order mark (Notepad's "Unicode"), as UTF-8.
std::string read_utf16_line(std::istream& in, bool bigEndian, std::size_t maxLine)
{
    std::string line;
    char32_t high = 0;
    for (;;) {
        const int a = in.get();
        const int b = a == EOF ? EOF : in.get();
        if (b == EOF) break;
        const char32_t unit = bigEndian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
        if (unit == U'\n') break;
        if (line.size() >= maxLine) fail("the line read is longer than 64 KiB");
        if (unit >= 0xD800 && unit < 0xDC00) {
            high = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit < 0xE000 && high) {
            append_utf8(line, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        } else {
            append_utf8(line, unit);
        }
        high = 0;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace

std::string read_line(std::istream& in)
{
    constexpr std::size_t kMaxLine = std::size_t{64} * 1024;
    // A file an editor saved with a byte-order mark (UTF-8 or UTF-16) says
    // the same password as one without. Bytes that begin like a mark and
    // are none stay the line's own.
    std::string line;
    if (in.peek() == 0xFF || in.peek() == 0xFE) {
        const int first = in.get();
        if (in.peek() == (first == 0xFF ? 0xFE : 0xFF)) {
            in.get();
            return read_utf16_line(in, first == 0xFE, kMaxLine);
        }
        line += static_cast<char>(first);
    } else if (in.peek() == 0xEF) {
        line += static_cast<char>(in.get());
        if (in.peek() == 0xBB) {
            line += static_cast<char>(in.get());
            if (in.peek() == 0xBF) {
                in.get();
                line.clear();
            }
        }
    }
    for (int c; (c = in.get()) != EOF && c != '\n';) {
        if (line.size() == kMaxLine) fail("the line read is longer than 64 KiB");
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

namespace {

#ifndef _WIN32
// The terminal as it was before the prompt turned echo off, for every way
// out: the normal one, and the signals that end the tool meanwhile.
termios g_savedTerminal{};
volatile sig_atomic_t g_echoOff = 0;

void restoreTerminal()
{
    if (g_echoOff) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
        g_echoOff = 0;
    }
}

extern "C" void restoreAndDie(int sig)
{
    restoreTerminal(); // tcsetattr is async-signal-safe
    signal(sig, SIG_DFL);
    raise(sig);
}

termios g_quietTerminal{};
extern "C" void stopQuietly(int);

// Ctrl-Z at the prompt: the terminal goes back as it was, so that the shell
// has its echo while the tool is stopped; on `fg` echo goes off again and
// the prompt shows again, before another key is read.
extern "C" void stopQuietly(int)
{
    const int saved = errno;
    const bool quiet = g_echoOff;
    if (quiet) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP); // stops here until continued
    struct sigaction again {};
    again.sa_handler = stopQuietly;
    again.sa_flags = SA_RESTART;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    if (quiet) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_quietTerminal);
        static const char prompt[] = "\nPassword: ";
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, prompt, sizeof prompt - 1);
    }
    errno = saved;
}

// Echo off while the guard lives; Ctrl-C, the quit key, a hang-up or a kill on
// the way give the terminal back before the tool ends.
class QuietTerminal {
public:
    QuietTerminal()
    {
        tcgetattr(STDIN_FILENO, &g_savedTerminal);
        struct sigaction sa {};
        sa.sa_handler = restoreAndDie;
        sigemptyset(&sa.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &sa, &old_[i]);
        struct sigaction stop {};
        stop.sa_handler = stopQuietly;
        stop.sa_flags = SA_RESTART; // the read of the password goes on after fg
        sigemptyset(&stop.sa_mask);
        sigaction(SIGTSTP, &stop, &oldStop_);
        g_quietTerminal = g_savedTerminal;
        g_quietTerminal.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        g_echoOff = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &g_quietTerminal);
    }
    ~QuietTerminal()
    {
        restoreTerminal();
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &old_[i], nullptr);
        sigaction(SIGTSTP, &oldStop_, nullptr);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    struct sigaction old_[std::size(kSignals)] {};
    struct sigaction oldStop_ {};
};
#endif

} // namespace

#ifdef _WIN32
namespace {
// cmd's echo and other console programs write in the console's code page
// (the OEM one, 850 or 437): a line that is no UTF-8 is read in it.
std::string from_console_code_page(const std::string& line)
{
    if (line.empty() || is_valid_utf8(line)) return line;
    // The program runs in UTF-8 (its manifest), so GetOEMCP says 65001: a
    // console's own page, else the system's OEM page as its locale gives it.
    UINT cp = GetConsoleCP();
    if (cp == 0 || cp == CP_UTF8) {
        wchar_t page[8] = {};
        cp = GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTCODEPAGE, page, 8) > 0
                 ? static_cast<UINT>(std::wcstoul(page, nullptr, 10))
                 : 0;
        if (cp == 0 || cp == CP_UTF8 || !IsValidCodePage(cp)) cp = 437;
    }
    return contacts::to_utf8_from(line, "cp" + std::to_string(cp)).value_or(line);
}
} // namespace
#endif

std::string password_line()
{
#ifdef _WIN32
    return from_console_code_page(read_line(std::cin));
#else
    return read_line(std::cin);
#endif
}

std::optional<std::string> ask_password(bool from_stdin)
{
    if (from_stdin) return password_line();
#ifndef _WIN32
    if (isatty(STDIN_FILENO)) {
        std::string pw;
        {
            // Echo goes off before the prompt shows, so that nothing typed
            // at the prompt is ever echoed.
            const QuietTerminal quiet;
            std::cerr << "Password: " << std::flush;
            pw = read_line(std::cin);
        }
        std::cerr << "\n";
        return pw;
    }
    return std::nullopt;
#else
    return read_console_password("Password: ");
#endif
}


} // namespace zarnu::cli
