// zarnu-book's output where it cannot go, provoked for real: /dev/full, a
// pipe whose reader has gone (with SIGPIPE as it comes, and ignored), a
// standard output or error the tool was started without, and a small full
// disk (as root). A write that fails is never reported as done; and what a
// locked book's commands write is its owner's alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "contacts/export.hpp"
#include "core/book.hpp"
#include "core/cipher.hpp"
#include "platform/rich_text_box.hpp"
#include "../support/slurp.hpp"
#include "../support/temp_dir.hpp"

using namespace zarnu;
namespace fs = std::filesystem;

namespace {

using zarnu::test::slurp;

enum class Stream { Out, Err };
// Where the stream goes: a device that is always full, a pipe whose reader
// has gone (SIGPIPE as the tool was given it, or ignored by its parent), or
// nowhere (the descriptor closed).
enum class Sink { DevFull, GoneReader, GoneReaderIgnored, NotOpen };

struct Ended {
    bool bySigpipe = false;
    int code = -1; // when it exited
    std::string err; // its standard error, when that went to a file
};

const char* const kPassword = "pw";

// The tool's books, contacts and entry file, and a run with one of its
// standard streams sent somewhere that fails.
class Tool : public ::testing::Test {
protected:
    test::TempDir dir;

    void SetUp() override
    {
        std::ofstream(dir.file("contacts.vcf"), std::ios::binary)
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Smith\r\nTEL;TYPE=CELL:07700 900001\r\nEND:VCARD\r\n"
               "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bob Jones\r\nTEL;TYPE=HOME:01632 960002\r\nEND:VCARD\r\n";
        ASSERT_EQ(plain("import " + q("contacts.vcf") + " -o " + q("book.qdl") + " --name Family --user Ann"), 0);
        ASSERT_EQ(plain("import " + q("contacts.vcf") + " -o " + q("into.qdl") + " --name Family --user Ann"), 0);
        ASSERT_EQ(plain("import " + q("contacts.vcf") + " -o " + q("locked.qdl") +
                            " --name Secret --user Bea --password-stdin",
                        std::string(kPassword) + "\n"),
                  0);
        // An entry file as Save As Entry writes it.
        std::string ciphered;
        ASSERT_EQ(encipher("Cy~1~~~~~~~~notes", ciphered), CipherStatus::Ok);
        RichTextBox box;
        box.SetText(ciphered);
        box.SaveFile(dir.file("entry.qdn"));
    }

    std::string q(const std::string& name) const { return "'" + dir.file(name) + "'"; }
    // "@name" in `args` is that file of the folder, quoted.
    std::string expand(std::string args) const
    {
        for (std::size_t p; (p = args.find('@')) != std::string::npos;) {
            const auto end = args.find(' ', p);
            const std::string name = args.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
            args.replace(p, name.size() + 1, q(name));
        }
        return args;
    }

    // A run with every stream where a shell would put it; its exit code.
    int plain(const std::string& args, const std::string& input = "")
    {
        std::ofstream(dir.file("stdin")) << input;
        const std::string cmd = "umask 022; '" + std::string(ZARNU_BOOK_EXE) + "' " + args + " <" + q("stdin") +
                                " >" + q("plain.out") + " 2>" + q("plain.err");
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // `which` goes to `sink`; the other stream to a file (standard error's
    // read back).
    Ended run(const std::string& args, Stream which, Sink sink, const std::string& input = "")
    {
        std::ofstream(dir.file("stdin")) << input;
        int target = -1;
        if (sink == Sink::DevFull) target = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (sink == Sink::GoneReader || sink == Sink::GoneReaderIgnored) {
            int ends[2];
            EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            ::close(ends[0]);
            target = ends[1];
        }
        const std::string cmd = "exec '" + std::string(ZARNU_BOOK_EXE) + "' " + args;
        const std::string other = dir.file(which == Stream::Out ? "run.err" : "run.out");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGPIPE, sink == Sink::GoneReaderIgnored ? SIG_IGN : SIG_DFL);
            const int in = ::open(dir.file("stdin").c_str(), O_RDONLY);
            const int rest = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int fd = which == Stream::Out ? 1 : 2;
            ::dup2(in, 0);
            ::dup2(rest, which == Stream::Out ? 2 : 1);
            if (sink == Sink::NotOpen) ::close(fd);
            else ::dup2(target, fd);
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (target >= 0) ::close(target);
        int status = 0;
        ::waitpid(pid, &status, 0);
        Ended e;
        e.bySigpipe = WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE;
        e.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (which == Stream::Out) e.err = slurp(other);
        return e;
    }
};

// One command that writes, and where its output goes: its listing, export
// or help to standard output, its summary to standard error.
struct Writer {
    std::string name;
    std::string args;
    Stream output;
    std::string input;
    std::string made; // what the command makes besides its output, checked once it is done
};

std::vector<Writer> writers()
{
    std::vector<Writer> all = {
        {"show", "show @book.qdl", Stream::Out, "", ""},
        {"show_locked", "show @locked.qdl --password-stdin", Stream::Out, std::string(kPassword) + "\n", ""},
        {"entry", "entry @entry.qdn", Stream::Out, "", ""},
        {"import_to_standard_output", "import @contacts.vcf -o - --name N --user U", Stream::Out, "", ""},
        {"import", "import @contacts.vcf -o @new.qdl --name N --user U", Stream::Err, "", "new.qdl"},
        {"import_into", "import @contacts.vcf --into @into.qdl", Stream::Err, "", "into.qdl"},
        {"export_vdir", "export @book.qdl --format vcard --vdir @cards", Stream::Err, "", "cards"},
        {"sync", "sync @book.qdl @folder", Stream::Err, "", "folder"},
        {"help", "--help", Stream::Out, "", ""},
        {"command_help", "help import", Stream::Out, "", ""},
        {"version", "--version", Stream::Out, "", ""},
    };
    // Every format of the export table, a book's and an entry's.
    for (const contacts::ExportFormat& f : contacts::export_formats()) {
        all.push_back({std::string("export_") + f.name, std::string("export @book.qdl --format ") + f.name,
                       Stream::Out, "", ""});
        all.push_back({std::string("entry_") + f.name, std::string("entry @entry.qdn --format ") + f.name,
                       Stream::Out, "", ""});
    }
    return all;
}

struct Fault {
    Writer writer;
    Sink sink;
};

std::vector<Fault> faults()
{
    std::vector<Fault> all;
    for (const Writer& w : writers())
        for (Sink s : {Sink::DevFull, Sink::GoneReader, Sink::GoneReaderIgnored, Sink::NotOpen}) all.push_back({w, s});
    return all;
}

const char* sink_name(Sink s)
{
    switch (s) {
    case Sink::DevFull: return "dev_full";
    case Sink::GoneReader: return "gone_reader";
    case Sink::GoneReaderIgnored: return "gone_reader_sigpipe_ignored";
    case Sink::NotOpen: return "not_open";
    }
    return "";
}

void PrintTo(const Fault& f, std::ostream* os) { *os << f.writer.args << " to " << sink_name(f.sink); }

class WriteFault : public Tool, public ::testing::WithParamInterface<Fault> {};

// A command whose output cannot be written ends with 1 and the system's
// reason, as coreutils' do, and says nothing else (no summary that claims
// it is done); a reader that has gone ends it as SIGPIPE does, without a
// word; a message that cannot be written makes a run that did its work end
// with 1, its work whole.
TEST_P(WriteFault, EndsAsCoreutilsDoAndNeverSaysItIsDone)
{
    const Writer& w = GetParam().writer;
    const Sink sink = GetParam().sink;
    const Ended e = run(expand(w.args), w.output, sink, w.input);
    if (sink == Sink::GoneReader) {
        EXPECT_TRUE(e.bySigpipe) << "exit " << e.code << ": " << e.err;
        EXPECT_EQ(e.err, "");
        return;
    }
    ASSERT_FALSE(e.bySigpipe) << "a signal that was ignored, or a write that is no pipe";
    EXPECT_EQ(e.code, 1) << e.err;
    if (w.output == Stream::Out) {
        const char* reason = sink == Sink::DevFull             ? "No space left on device"
                             : sink == Sink::GoneReaderIgnored ? "Broken pipe"
                                                               : "Bad file descriptor";
        EXPECT_EQ(e.err, std::string("zarnu-book: write error: ") + reason + "\n");
    }
    if (!w.made.empty()) {
        // The work was done, and no lost message landed in what it wrote.
        const std::string made = dir.file(w.made);
        if (fs::is_directory(made)) {
            std::size_t cards = 0;
            for (const auto& f : fs::directory_iterator(made)) cards += f.path().extension() == ".vcf";
            EXPECT_EQ(cards, 2u);
        } else {
            EXPECT_EQ(plain("show '" + made + "'"), 0) << slurp(dir.file("plain.err"));
            EXPECT_NE(slurp(dir.file("plain.out")).find("Bob Jones"), std::string::npos);
        }
    }
}

// Named in full ("export_csv_dev_full"): the names are letters and "_" alone.
INSTANTIATE_TEST_SUITE_P(EveryCommand, WriteFault, ::testing::ValuesIn(faults()), [](const auto& info) {
    return info.param.writer.name + "_" + sink_name(info.param.sink);
});

// Standard output written in full when it can be: the faults above are
// faults of the sink, not of the run.
TEST_F(Tool, EveryCommandWritesItsOutputWhenItCan)
{
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        fs::remove_all(dir.file("cards"));
        fs::remove_all(dir.file("folder"));
        fs::remove(dir.file("new.qdl"));
        EXPECT_EQ(plain(expand(w.args), w.input), 0) << slurp(dir.file("plain.err"));
        if (w.output == Stream::Out) EXPECT_FALSE(slurp(dir.file("plain.out")).empty());
        else EXPECT_FALSE(slurp(dir.file("plain.err")).empty());
    }
}

// A book to standard output is the book the file would hold; --split, which
// writes files, takes no "-".
TEST_F(Tool, ImportToStandardOutputWritesTheBook)
{
    ASSERT_EQ(plain("import " + q("contacts.vcf") + " -o - --name Family --user Ann"), 0);
    std::ofstream(dir.file("piped.qdl"), std::ios::binary) << slurp(dir.file("plain.out"));
    EXPECT_FALSE(fs::exists("-"));
    ASSERT_EQ(plain("show " + q("piped.qdl")), 0) << slurp(dir.file("plain.err"));
    const std::string shown = slurp(dir.file("plain.out"));
    ASSERT_EQ(plain("show " + q("book.qdl")), 0);
    EXPECT_EQ(shown.substr(shown.find("Entries:")), slurp(dir.file("plain.out")).substr(shown.find("Entries:")));
    EXPECT_EQ(plain("import " + q("contacts.vcf") + " -o - --name Family --user Ann --split"), 2);
}

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// What a locked book's commands write to files is its owner's alone, as
// the book is and as sync's cards are; a plain book's output is as any new
// file (here, with umask 022).
TEST_F(Tool, WhatALockedBookWritesIsItsOwnersAlone)
{
    std::vector<std::pair<std::string, std::string>> outputs = {{"show", "show @BOOK"}};
    for (const contacts::ExportFormat& f : contacts::export_formats())
        outputs.push_back({f.name, std::string("export @BOOK --format ") + f.name});
    for (const auto& [book, password, mode] : {std::tuple{"locked.qdl", kPassword, 0600}, {"book.qdl", "", 0644}}) {
        for (const auto& [name, args] : outputs) {
            SCOPED_TRACE(std::string(book) + " " + name);
            std::string command = args;
            command.replace(command.find("BOOK"), 4, book);
            const std::string out = std::string(book) + "." + name + ".out";
            ASSERT_EQ(plain(expand(command + " --password-stdin -o @" + out), std::string(password) + "\n"), 0)
                << slurp(dir.file("plain.err"));
            EXPECT_EQ(mode_of(dir.file(out)), static_cast<mode_t>(mode));
        }
        SCOPED_TRACE(std::string(book) + " --vdir");
        const std::string cards = std::string(book) + ".cards";
        ASSERT_EQ(plain(expand("export @" + std::string(book) + " --format vcard --password-stdin --vdir @" + cards),
                        std::string(password) + "\n"),
                  0)
            << slurp(dir.file("plain.err"));
        EXPECT_EQ(mode_of(dir.file(cards)), static_cast<mode_t>(mode == 0600 ? 0700 : 0755)) << "the folder made";
        std::size_t seen = 0;
        for (const auto& card : fs::directory_iterator(dir.file(cards))) {
            EXPECT_EQ(mode_of(card.path().string()), static_cast<mode_t>(mode)) << card.path();
            ++seen;
        }
        EXPECT_EQ(seen, 2u);
    }
    // A plain file that another export left readable loses its other readers
    // when a locked book's export replaces it.
    ASSERT_EQ(::chmod(dir.file("book.qdl.csv.out").c_str(), 0644), 0);
    ASSERT_EQ(plain(expand("export @locked.qdl --format csv --password-stdin --force -o @book.qdl.csv.out"),
                    std::string(kPassword) + "\n"),
              0);
    EXPECT_EQ(mode_of(dir.file("book.qdl.csv.out")), 0600U);
}

// A tmpfs of its own, filled to its last block: every file a command
// writes fails whole, names itself and the reason, and leaves nothing.
class FullDisk : public Tool {
protected:
    fs::path root = dir.path() / "full";
    bool mounted = false;

    void SetUp() override
    {
        Tool::SetUp();
        if (HasFatalFailure()) return;
        fs::create_directories(root);
        if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); CI runs this as root";
        mounted = true;
        const std::string chunk(4096, 'f');
        const int fd = ::open((root / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        ::close(fd);
    }
    void TearDown() override
    {
        if (mounted) ::umount2(root.c_str(), MNT_DETACH);
    }
    // What the disk holds, but for the files a shell makes for ">" and the
    // folders a command may have made before it found no room.
    std::set<std::string> onDisk() const
    {
        std::set<std::string> names;
        for (const auto& f : fs::recursive_directory_iterator(root))
            if (!f.is_directory() && !f.path().filename().string().starts_with("backup."))
                names.insert(f.path().filename().string());
        return names;
    }
};

TEST_F(FullDisk, EveryFileWrittenFailsWholeAndSaysWhy)
{
    const std::string full = root.string();
    struct Case {
        std::string name;
        std::string args;
        std::string target; // named in the message
    };
    std::vector<Case> cases = {
        {"show", "show @book.qdl -o " + full + "/book.txt", full + "/book.txt"},
        {"entry", "entry @entry.qdn -o " + full + "/entry.json", full + "/entry.json"},
        {"import", "import @contacts.vcf -o " + full + "/new.qdl --name N --user U", full + "/new.qdl"},
        {"export_vdir", "export @book.qdl --format vcard --vdir " + full + "/cards", full + "/cards/"},
        // A backup written with ">" onto the full disk.
        {"export_redirected", "export @book.qdl --format json >" + full + "/backup.json", "write error"},
        {"import_redirected", "import @contacts.vcf -o - --name N --user U >" + full + "/backup.qdl", "write error"},
    };
    for (const contacts::ExportFormat& f : contacts::export_formats())
        cases.push_back({std::string("export_") + f.name,
                         std::string("export @book.qdl --format ") + f.name + " -o " + full + "/book." + f.name,
                         full + "/book." + f.name});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> before = onDisk();
        // Standard output, where it is not redirected, to a file of its own.
        const std::string cmd = "'" + std::string(ZARNU_BOOK_EXE) + "' " + expand(c.args) + " 2>" + q("full.err") +
                                (c.args.find('>') == std::string::npos ? " >" + q("full.out") : "");
        const int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
        const std::string err = slurp(dir.file("full.err"));
        EXPECT_NE(err.find(c.target), std::string::npos) << err;
        EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
        EXPECT_EQ(err.find("Wrote"), std::string::npos) << err;
        EXPECT_EQ(err.find("wrote"), std::string::npos) << err;
        EXPECT_EQ(onDisk(), before) << "no file left, whole or cut, no temporary";
    }
}

} // namespace
