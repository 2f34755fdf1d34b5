// A sync's change to a card while another program rewrites that card in a
// tight loop, in another process, by rename and in place: each change
// either lands on what the sync read, or is refused and left for the next
// run; none is written over a version of the other program's it never saw.
// Every version the other program made must still be in the card at the
// end. Each case tries ZARNU_RIVAL_ROUNDS changes (300 unless set; a long
// run by hand counts the rare ones), and against one that pauses goes on
// until some changes landed and some were refused, so that both sides of
// the rename were tried.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif
#ifdef __linux__
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#endif

#include "platform/file_io.hpp"
#include "../support/temp_dir.hpp"

using namespace zarnu;
namespace fs = std::filesystem;

namespace {

struct Rival {
    const char* name;
    const char* how;  // rename or inplace
    long pause;       // the most microseconds it waits between two versions
};

void PrintTo(const Rival& r, std::ostream* os) { *os << r.name; }

// The other program, running until its stop file appears.
class RivalProcess {
public:
    RivalProcess(const std::vector<std::string>& args)
    {
#ifdef _WIN32
        std::vector<std::wstring> wide;
        for (const std::string& a : args) wide.push_back(L"\"" + fs::u8path(a).wstring() + L"\"");
        std::vector<const wchar_t*> argv;
        for (const auto& w : wide) argv.push_back(w.c_str());
        argv.push_back(nullptr);
        handle_ = _wspawnv(_P_NOWAIT, fs::u8path(args[0]).c_str(), argv.data());
        started_ = handle_ != -1;
#else
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        started_ = ::posix_spawn(&pid_, args[0].c_str(), nullptr, nullptr, argv.data(), environ) == 0;
#endif
    }
    ~RivalProcess() { wait(); }
    RivalProcess(const RivalProcess&) = delete;
    RivalProcess& operator=(const RivalProcess&) = delete;
    bool started() const { return started_; }
    int wait()
    {
        if (!started_) return -1;
        started_ = false;
#ifdef _WIN32
        int status = -1;
        _cwait(&status, handle_, 0);
        return status;
#else
        int status = 0;
        ::waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    }

private:
    bool started_ = false;
#ifdef _WIN32
    intptr_t handle_ = -1;
#else
    pid_t pid_ = 0;
#endif
};

std::string contents(const std::string& path)
{
    std::ifstream in(fs::u8path(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::set<std::string> lines_of(const std::string& text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

void spin(std::chrono::microseconds d)
{
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
    }
}

class RivalWriter : public ::testing::TestWithParam<Rival> {};

TEST_P(RivalWriter, NeverLosesAVersionToTheSyncsChange)
{
    const char* given = std::getenv("ZARNU_RIVAL_ROUNDS");
    const int rounds = given ? std::atoi(given) : 300;
    const bool pauses = GetParam().pause > 0;
    test::TempDir dir;
    const std::string card = dir.file("ann.vcf"), stop = dir.file("stop"), count = dir.file("count");
    std::ofstream(fs::u8path(card), std::ios::binary) << "BEGIN:VCARD\r\nUID:ann\r\n";
    RivalProcess rival({ZARNU_CARD_RIVAL, card, GetParam().how, stop, count, std::to_string(GetParam().pause)});
    ASSERT_TRUE(rival.started());
    // Under way once its first version is there.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (contents(card).find("X-RIVAL:0\r\n") == std::string::npos && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();

    limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> micros(0, 300);
    int landed = 0, refused = 0, failed = 0;
    const auto enough = [&](int i) {
        return i >= rounds && (!pauses || (landed >= 20 && refused >= 20) || std::chrono::steady_clock::now() > limit);
    };
    for (int i = 0; !enough(i); ++i) {
        std::string read;
        try {
            read = read_file(card, std::size_t{64} << 20);
        } catch (const StoreError&) {
            continue; // held or between two names for a moment
        }
        try {
            (change_file_if_unchanged(card, read, read + "X-SYNC:" + std::to_string(i) + "\r\n") ? landed : refused)++;
        } catch (const StoreError&) {
            ++failed; // said, and left for the next run: nothing written
        }
        spin(std::chrono::microseconds(micros(random)));
    }
    std::ofstream(fs::u8path(stop)) << "stop";
    ASSERT_EQ(rival.wait(), 0);
    const long made = std::stol(contents(count));
    const std::set<std::string> final = lines_of(contents(card));
    long lost = 0;
    for (long k = 0; k < made; ++k) lost += final.count("X-RIVAL:" + std::to_string(k) + "\r") == 0;
    std::cout << GetParam().name << ": the other program made " << made << " versions; " << landed
              << " changes landed, " << refused << " refused, " << failed << " failed; versions lost: " << lost
              << "\n";
    EXPECT_EQ(lost, 0) << "versions of the other program written over unseen";
    // Against one that never pauses every change is refused.
    if (pauses) {
        EXPECT_GT(landed, 0) << "no change landed: the moments tried were not the ones that matter";
    }
    EXPECT_GT(refused, 0) << "no change was refused: the other program did not write meanwhile";
}

INSTANTIATE_TEST_SUITE_P(Cards, RivalWriter,
                         ::testing::Values(Rival{"by_rename_tight", "rename", 0}, Rival{"by_rename", "rename", 1000},
                                           Rival{"in_place_tight", "inplace", 0}, Rival{"in_place", "inplace", 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

#ifdef __linux__
// The moments the loop above meets by chance, met for certain: the change
// is made by a child process that this one traces, stopped at the entry and
// the exit of each of its system calls, and at the exchange that puts the
// new file in place another program renames its own over the card, or
// opens it to write or to read, while the change waits.
namespace {

enum class Moment { BeforeExchange, AfterExchange, Later };

// The change, from a child process that waits at each of its system calls
// while `at` acts, told where the change is: before the exchange (its
// entry), just after it (its exit), or at any stop after that. 'L' landed,
// 'R' refused, 'E' an error, 'T' no tracing here.
char traced_change(const std::string& card, const std::string& expect, const std::string& text,
                   const std::function<void(Moment)>& at)
{
    int said[2];
    if (::pipe(said) != 0) return 'E';
    const pid_t pid = ::fork();
    if (pid == 0) {
        char result = 'T';
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 && ::raise(SIGSTOP) == 0) {
            try {
                result = change_file_if_unchanged(card, expect, text) ? 'L' : 'R';
            } catch (const StoreError&) {
                result = 'E';
            }
        }
        (void)!::write(said[1], &result, 1);
        ::_exit(0);
    }
    ::close(said[1]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
        bool exchanged = false, inExchange = false;
        while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
            int passOn = 0;
            if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info info{};
                ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
                if (exchanged) {
                    at(Moment::Later);
                } else if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_renameat2 &&
                           (info.entry.args[4] & RENAME_EXCHANGE)) {
                    inExchange = true;
                    at(Moment::BeforeExchange);
                } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && inExchange) {
                    exchanged = true;
                    at(Moment::AfterExchange);
                }
            } else {
                passOn = WSTOPSIG(status); // a lease broken: the child's own signal
            }
            ::ptrace(PTRACE_SYSCALL, pid, nullptr, passOn);
        }
    }
    char result = 'E';
    if (::read(said[0], &result, 1) != 1) result = 'E';
    ::close(said[0]);
    ::waitpid(pid, &status, 0);
    return result;
}

// Waits until an open of the file at `path` waits on its lease.
bool waits_on_lease(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            if (line.find("LEASE  BREAKING") != std::string::npos && line.find(inode) != std::string::npos) return true;
        std::this_thread::yield();
    }
    return false;
}

void write_by_rename(const std::string& card, const std::string& text)
{
    const std::string tmp = card + ".other";
    std::ofstream(fs::u8path(tmp), std::ios::binary) << text;
    ASSERT_EQ(std::rename(tmp.c_str(), card.c_str()), 0);
}

ino_t inode_of(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What the other program does, and what must come of it: whether the
// change lands, and the text the card holds at the end.
TEST(CardChangeTraced, AnotherProgramAtTheExchange)
{
    const std::string t0 = "BEGIN:VCARD\r\nUID:ann\r\n", ours = t0 + "X-SYNC:1\r\n";
    const std::string theirs = t0 + "X-RIVAL:0\r\n", theirsNext = theirs + "X-RIVAL:1\r\n";
    enum class Act { RenameAfter, WriteAfter, ReadAfter, RenameBeforeAndAfter, RenameBeforeReadAfter };
    struct Case {
        const char* name;
        Act act;
        bool landed;
        std::string card; // at the end
        std::string read; // by the program that opened the card to read
    };
    const Case cases[] = {
        // It read the card before the change and never saw its text.
        {"a rename over the new file", Act::RenameAfter, false, theirs, ""},
        {"an open to write the new file", Act::WriteAfter, false, theirs, ""},
        {"an open to read the new file", Act::ReadAfter, true, ours, ours},
        // Its version came in the moment before the exchange; it then put
        // its next, made from that one, over the new file.
        {"renames before and after", Act::RenameBeforeAndAfter, false, theirsNext, ""},
        {"a rename before, an open to read after", Act::RenameBeforeReadAfter, false, theirs, theirs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string card = dir.file("ann.vcf");
        std::ofstream(fs::u8path(card), std::ios::binary) << t0;
        std::thread other;
        std::string read;
        ino_t older = 0;       // a version the card's name must never hold again
        bool olderBack = false;
        const char result = traced_change(card, t0, ours, [&](Moment m) {
            const bool renamesBefore = c.act == Act::RenameBeforeAndAfter || c.act == Act::RenameBeforeReadAfter;
            if (m == Moment::BeforeExchange && renamesBefore) {
                write_by_rename(card, theirs);
                if (c.act == Act::RenameBeforeAndAfter) older = inode_of(card);
            }
            if (m == Moment::AfterExchange) {
                if (c.act == Act::RenameAfter) write_by_rename(card, theirs);
                if (c.act == Act::RenameBeforeAndAfter) write_by_rename(card, theirsNext);
                if (c.act == Act::WriteAfter || c.act == Act::ReadAfter || c.act == Act::RenameBeforeReadAfter) {
                    const bool writes = c.act == Act::WriteAfter;
                    other = std::thread([&card, &read, &theirs, writes] {
                        const int fd = ::open(card.c_str(), writes ? O_WRONLY : O_RDONLY);
                        if (fd < 0) return;
                        if (writes) {
                            (void)!::write(fd, theirs.data(), theirs.size());
                            (void)!::ftruncate(fd, static_cast<off_t>(theirs.size()));
                        }
                        char buf[256];
                        for (ssize_t n; !writes && (n = ::read(fd, buf, sizeof buf)) > 0;)
                            read.append(buf, static_cast<std::size_t>(n));
                        ::close(fd);
                    });
                    EXPECT_TRUE(waits_on_lease(card)) << "the other program's open waits on the new file's fence";
                }
            }
            if (m == Moment::Later && older != 0 && inode_of(card) == older) olderBack = true;
        });
        if (other.joinable()) other.join();
        if (result == 'T') GTEST_SKIP() << "no process may be traced here";
        ASSERT_NE(result, 'E');
        EXPECT_EQ(result == 'L', c.landed);
        EXPECT_EQ(contents(card), c.card);
        EXPECT_EQ(read, c.read);
        EXPECT_FALSE(olderBack) << "the card's name held an older version again, which a program could build on";
    }
}

} // namespace
#endif
