// zarnu-book's work and memory as its inputs grow: each step linear in the
// work, the peak bounded whatever the input's shape.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/peak_memory.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

using zarnu::test::kSanitized;

class Work : public ::testing::Test {
protected:
    zarnu::test::TempDir dir;

    // zarnu-book with `args` (quoted already), in the test's folder, behind
    // `prefix` (a tracer); its exit code.
    int run(const std::string& args, const std::string& prefix = {})
    {
        const std::string cmd = "cd '" + dir.path().string() + "' && " + prefix + " '" + ZARNU_BOOK_EXE + "' " + args +
                                " </dev/null >stdout 2>stderr";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string slurp(const std::string& name) const
    {
        std::ifstream in(dir.file(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A CSV of `n` people, each with two numbers, an address and a note.
    void people(const std::string& name, std::size_t n, std::size_t from = 0) const
    {
        std::ofstream out(dir.file(name), std::ios::binary);
        out << "Name,Home Phone,Mobile Phone,Home E-mail,Notes\r\n";
        for (std::size_t i = from; i < from + n; ++i)
            out << "Person " << i << " Smith,01632 " << 960000 + i << ",07700 " << 900000 + i << ",p" << i
                << "@example.org,A note for " << i << "\r\n";
    }
    // A split address book of `n` people, as an import writes it.
    void book(std::size_t n)
    {
        people("in.csv", n);
        ASSERT_EQ(run("import in.csv -o b.qdl --name B --user U --split"), 0) << slurp("stderr");
    }
};

// Whether strace can trace this tool here.
bool strace_works()
{
    return std::system("strace -f -qq --seccomp-bpf -o /dev/null -e trace=getdents64 true >/dev/null 2>&1") == 0;
}

// A first sync of a split address book writes a card for each contact, and
// reads the folder once a run, not once a card: the run knows what it
// wrote. The folder's reads are counted by strace, each with the folder it
// read.
TEST_F(Work, CardsAreWrittenWithoutReadingTheFolderAgain)
{
    if (!strace_works()) GTEST_SKIP() << "strace cannot trace here (scripts/deps.sh installs it)";
    book(600);
    // The leak checker cannot run under a tracer: it would fail the run.
    const std::string untraced = kSanitized ? "ASAN_OPTIONS=detect_leaks=0 " : "";
    ASSERT_EQ(run("sync b.qdl cards --split", untraced + "strace -f -qq -y --seccomp-bpf -e trace=getdents64 -o trace"), 0)
        << slurp("stderr");
    std::size_t cards = 0;
    for (const auto& f : fs::directory_iterator(dir.file("cards"))) cards += f.path().extension() == ".vcf";
    EXPECT_EQ(cards, 600U);
    std::istringstream trace(slurp("trace"));
    std::size_t reads = 0;
    for (std::string line; std::getline(trace, line);) reads += line.find("/cards>") != std::string::npos;
    EXPECT_LT(reads, 20U) << "reads of the folder for 600 cards written";
}

} // namespace
