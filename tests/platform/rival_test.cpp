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
