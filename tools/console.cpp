/*
 * Connects the tool to a Windows console: it fetches the arguments as UTF-8, swaps the buffers of
 * cout and cerr for ones that write UTF-16, and reads a password with echo off. Text collects in a
 * ConsoleBuffer until a line end, a size limit or a sync sends it out. The password prompt shares
 * its saved console mode with the Ctrl-C handler through two globals. On other systems the
 * arguments are passed on unchanged, the streams are left alone and no password is read.
 */
#include "console.hpp"

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

#include <iostream>
#include <streambuf>

#include "platform/wide.hpp"
#endif

namespace zarnu::cli {

#ifdef _WIN32

namespace {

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

// A stream buffer that writes UTF-8 text to a console as UTF-16.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

protected:
    // No put area is ever set, so single characters arrive here and blocks in xsputn. Both append
    // to pending_, which keeps the order of the output.
    int_type overflow(int_type c) override
    {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        pending_ += static_cast<char>(c);
        if (c == '\n' || pending_.size() > 4096) flush();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        pending_.append(s, static_cast<std::size_t>(n));
        if (pending_.find('\n') != std::string::npos || pending_.size() > 4096) flush();
        return n;
    }
    int sync() override
    {
        flush();
        return 0;
    }

private:
    void flush()
    {
        // What is cut off here stays at the front of pending_ and is completed by the next write.
        const std::size_t whole = whole_prefix(pending_);
        const std::wstring text = zarnu::wide_of(pending_.substr(0, whole));
        DWORD written = 0;
        if (!text.empty()) WriteConsoleW(console_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        pending_.erase(0, whole);
    }

    HANDLE console_;
    std::string pending_;
};

bool is_console(HANDLE h)
{
    // GetConsoleMode fails for files and pipes, which is how a redirected stream is recognised.
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

} // namespace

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

void use_console_streams()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (is_console(out)) {
        // Static, because the stream keeps just a pointer to the buffer after this function
        // returns.
        static ConsoleBuffer buffer(out);
        // Text already held by the old buffer has to go out before the new one takes over.
        std::cout.flush();
        std::cout.rdbuf(&buffer);
    }
    if (is_console(err)) {
        static ConsoleBuffer buffer(err);
        std::cerr.rdbuf(&buffer);
        // Syncs after each output, so that a message without a line end shows at once instead of
        // waiting in pending_.
        std::cerr.setf(std::ios::unitbuf);
    }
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
    // With an argc of 0 there is no tool name to skip, and the range is empty instead of running
    // backwards.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void use_console_streams() {}

#endif

} // namespace zarnu::cli
