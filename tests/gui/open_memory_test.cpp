// The Open of any file up to 32 MiB, whatever its shape, holds little: the
// window program's memory stays within 64 MB. Each Open runs in a child
// copy of the test, whose peak is counted from the moment the Open starts.
#include "gui_fixture.hpp"

#ifndef _WIN32
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace zarnu::test {
namespace {

// A field of /proc/self/status, in KiB.
long status_kib(const char* field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

struct BookShape {
    const char* name;
    std::function<void(std::ostream&)> write;
};
void PrintTo(const BookShape& s, std::ostream* os) { *os << s.name; }

void repeat(std::ostream& out, std::string_view what, std::size_t bytes)
{
    std::string block;
    while (block.size() < 65536) block += what;
    for (std::size_t n = 0; n < bytes / block.size(); ++n) out << block;
}

const BookShape kShapes[] = {
    {"Plain31MiB", [](std::ostream& o) { o << "{\\rtf1\\ansi "; repeat(o, "a", 31u << 20); o << "}"; }},
    {"HexEscapes31MiB", [](std::ostream& o) { o << "{\\rtf1\\ansi "; repeat(o, "\\'41", 31u << 20); o << "}"; }},
    {"ParagraphMarks31MiB", [](std::ostream& o) { o << "{\\rtf1\\ansi "; repeat(o, "\\par ", 31u << 20); o << "}"; }},
    {"UnicodeEscapes31MiB", [](std::ostream& o) { o << "{\\rtf1\\ansi "; repeat(o, "\\u65?", 31u << 20); o << "}"; }},
    // Under the size a book may have: read to its end.
    {"HexEscapes4MiB", [](std::ostream& o) { o << "{\\rtf1\\ansi "; repeat(o, "\\'41", (4u << 20) - (64u << 10)); o << "}"; }},
    {"EmptyGroups4MiB", [](std::ostream& o) { o << "{\\rtf1\\ansi "; repeat(o, "{}", (4u << 20) - (64u << 10)); o << "}"; }},
};

class OpenMemory : public GuiTest, public ::testing::WithParamInterface<BookShape> {};

TEST_P(OpenMemory, HoldsLittleWhateverTheFile)
{
    start();
    const std::string path = folder.file("shape.qdl");
    {
        std::ofstream out(path, std::ios::binary);
        GetParam().write(out);
    }
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        // The dialog and a message box made once, by an Open refused; the
        // peak from here on is the Open's own.
        std::ofstream(folder.file("warm.qdl")) << "not a book";
        openBook(folder.file("warm.qdl"));
        messages.shown.clear();
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const long before = status_kib("VmRSS:");
        openBook(path);
        const long grown = status_kib("VmHWM:") - before;
        const auto wrote = ::write(pipeFds[1], &grown, sizeof grown);
        _exit(wrote == sizeof grown && !messages.shown.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    long grown = -1;
    const auto got = ::read(pipeFds[0], &grown, sizeof grown);
    ::close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(got, static_cast<long>(sizeof grown));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the Open is refused with a message";
    // The program itself takes about 32 MB on the offscreen platform, with
    // its windows made.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(grown, 16L * 1024L) << GetParam().name << ": the Open took " << grown << " KiB";
#endif
    std::cout << GetParam().name << ": the Open took " << grown << " KiB\n";
}

INSTANTIATE_TEST_SUITE_P(Shapes, OpenMemory, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zarnu::test
#endif
