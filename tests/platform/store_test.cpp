/*
 * Runs the file layer against real files: the holder's save and load, the atomic write, the file
 * lock, the choice of support folder and the conditional change of a file. Tests of the atomic
 * write and the lock mostly share a fixture that starts from a book holding "old book", then check
 * both the content and what else lies in the folder. Failures come from write sinks passed in,
 * from permissions, or from files put in place beforehand. Where a second holder matters, a thread
 * or a forked process takes the lock, and flags, promises or pipes fix the order of events.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <chrono>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/cp1252.hpp"
#include "core/utf8.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/rich_text_box.hpp"
#include "platform/rtf.hpp"
#include "../support/slurp.hpp"
#include "../support/recording_messages.hpp"
#include "../support/no_temporary_sink.hpp"
#include "../support/temp_dir.hpp"

using namespace zarnu;
namespace fs = std::filesystem;

namespace {

using zarnu::test::slurp;

// Fails the write after `budget` bytes, as a full disk would.
class FailingSink : public WriteSink {
public:
    // The budget spans all calls to this sink together, so a save that writes in several pieces
    // fails once their sum reaches it.
    explicit FailingSink(std::size_t budget) : budget_(budget) {}
    long write(int fd, const char* data, std::size_t n) override
    {
        // A failure is reported as the system call reports it, by -1 with the reason in errno.
        if (budget_ == 0) { errno = ENOSPC; return -1; }
        // A call larger than what is left becomes a short write: with a budget of 10, a call for
        // 2000 bytes passes on 10, and the next call fails. The caller therefore meets a partial
        // count before it meets the error.
        const std::size_t now = std::min(n, budget_);
        budget_ -= now;
        return WriteSink::write(fd, data, now);
    }

private:
    std::size_t budget_;
};

// A new holder is not empty. A save without an earlier SetText writes this text.
TEST(RichTextBox, InitialContent)
{
    EXPECT_EQ(RichTextBox().Text(), "RichTextBox1");
}

TEST(RichTextBox, SaveAndLoadRoundTripEveryCode)
{
    test::TempDir dir;
    std::string text;
    // The codes go through cp1252 into UTF-8, so 0x80 enters the text as U+20AC. Codes 10 and 13
    // are not neighbours here, which puts a lone line feed and a lone carriage return into the
    // text as well.
    for (int c = 1; c <= 255; ++c) append_utf8(text, cp1252::to_unicode(static_cast<unsigned char>(c)));
    // Braces and the backslash are RTF's own syntax and come back only if the save escapes them.
    // The text also ends in a line break, which a loader could easily drop.
    text += "\r\n{}\\\r\n";
    RichTextBox a;
    a.SetText(text);
    a.SaveFile(dir.file("book.qdl"));
    RichTextBox b;
    b.LoadFile(dir.file("book.qdl"));
    EXPECT_EQ(b.Text(), text);
}

TEST(RichTextBox, LoadErrorsKeepTheHolder)
{
    test::TempDir dir;
    std::ofstream(dir.path() / "plain.txt") << "not rtf";
    RichTextBox box;
    // A known text in the holder shows whether a failed load cleared it or filled it halfway.
    box.SetText("kept");
    EXPECT_THROW(box.LoadFile(dir.file("missing.qdl")), StoreError);
    EXPECT_THROW(box.LoadFile(dir.file("plain.txt")), StoreError);
    // POSIX systems let a folder be opened for reading and fail only at the read, so this is
    // another path than the missing file.
    EXPECT_THROW(box.LoadFile(dir.path().string()), StoreError) << "a folder";
    EXPECT_EQ(box.Text(), "kept");
}

TEST(RichTextBox, FailedSaveLeavesTheOldFileAndNoTemporary)
{
    test::TempDir dir;
    const std::string path = dir.file("book.qdl");
    RichTextBox box;
    box.SetText("old book");
    box.SaveFile(path);
    const std::string before = slurp(path);

    // A budget of 0 fails on the first write, while 10 and 60 let part of the content out first.
    // The 2000 characters set below exceed each of them, so no round can complete.
    for (std::size_t budget : {std::size_t{0}, std::size_t{10}, std::size_t{60}}) {
        FailingSink sink(budget);
        // The sink is handed over by address and ends with this round, so each round sets its own
        // before it saves.
        box.setWriteSink(&sink);
        box.SetText(std::string(2000, 'n'));
        EXPECT_THROW(box.SaveFile(path), StoreError) << budget;
        EXPECT_EQ(slurp(path), before);
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
        EXPECT_EQ(files, 1u) << "no stray temporary file";
    }
}

TEST(RichTextBox, SaveIntoAMissingFolderIsAnError)
{
    test::TempDir dir;
    RichTextBox box;
    // The folder "gone" is never made: a save reports a missing parent folder and does not create
    // it.
    EXPECT_THROW(box.SaveFile(dir.file("gone/book.qdl")), StoreError);
    EXPECT_THROW(box.SaveFile(""), StoreError);
}

#ifndef _WIN32
// Root writes into any folder, so as root the save runs as nobody, in a
// child process, for whom a read-only folder is read-only.
TEST(RichTextBox, SaveIntoAReadOnlyFolderRewritesAWritableFileInPlace)
{
    test::TempDir dir;
    const std::string path = dir.file("book.qdl");
    RichTextBox box;
    box.SetText("old");
    box.SaveFile(path);
    // The effective user is the one the system checks file access against.
    const bool root = ::geteuid() == 0;
    if (root) {
        // Both the folder and the file change owner, because the permissions set below are for the
        // owner alone. Without this the child could not even reach the book.
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    // Read and execute let a path inside be reached, but without write no entry can be made or
    // renamed. The book's own write permission is untouched, so rewriting its bytes remains
    // possible.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    // 0: both as expected; 1: the in-place save failed; 2: a new file was made.
    auto attempt = [&] {
        RichTextBox again;
        again.SetText("new");
        try {
            // No temporary can be made beside the book, so this succeeds only by writing into the
            // existing file.
            again.SaveFile(path);
        } catch (const StoreError&) {
            return 1;
        }
        // The counterpart: there is no other.qdl to rewrite, so the save has to throw.
        try {
            again.SaveFile(dir.file("other.qdl"));
            return 2;
        } catch (const StoreError&) {
        }
        return 0;
    };
    int outcome = -1;
    if (root) {
        // Giving up root cannot be undone within a process, so a child does it and the parent
        // keeps the rights it needs for the rest of the test.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first, since a process that is no longer root may not change it. Code
            // 3 lies outside the 0 to 2 of attempt(). The child leaves by _exit so that it runs
            // none of the test program's exit handlers.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            ::_exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit code has a meaning only if the child ended by itself and not by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        outcome = WEXITSTATUS(status);
    } else {
        outcome = attempt();
    }
    EXPECT_NE(outcome, 3) << "could not become nobody";
    EXPECT_NE(outcome, 1) << "the writable file in the read-only folder was not rewritten";
    EXPECT_NE(outcome, 2) << "a new file was made in a read-only folder";
    // Entries cannot be removed from a folder without write permission, so it comes back before
    // the temporary folder goes.
    fs::permissions(dir.path(), fs::perms::owner_all);
    RichTextBox back;
    back.LoadFile(path);
    EXPECT_EQ(back.Text(), "new");
}
#endif

TEST(ProgramFolder, JoinsWithThePlatformSeparator)
{
#ifdef _WIN32
    EXPECT_EQ(program_file("C:\\Program Files\\Zarnu", "na.qds"), "C:\\Program Files\\Zarnu\\na.qds");
    // As a toolkit reports the program's folder: separators made native.
    EXPECT_EQ(program_file(native_folder("Z:/some/folder"), "Zarnu.exe"), "Z:\\some\\folder\\Zarnu.exe");
#else
    EXPECT_EQ(native_folder("/opt/Zarnu"), "/opt/Zarnu");
    EXPECT_EQ(program_file("/opt/Zarnu", "na.qds"), "/opt/Zarnu/na.qds");
#endif
}

#ifndef _WIN32
TEST(RichTextBox, SaveReplacesAndKeepsPermissions)
{
    test::TempDir dir;
    const std::string path = dir.file("book.qdl");
    RichTextBox box;
    box.SaveFile(path);
    // Owner-only access differs from the 0644 a new file gets under the common umask of 022, so a
    // save that puts a new file in the old one's place has to carry the permissions over.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    box.SetText("new");
    box.SaveFile(path);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    RichTextBox back;
    back.LoadFile(path);
    EXPECT_EQ(back.Text(), "new");
}
#endif

// Gives each test a folder of its own with one book in it. entries() counts whatever lies there,
// so a temporary left behind shows as a count above the expected one.
class Store : public ::testing::Test {
protected:
    test::TempDir dir;
    // Must stay below dir, since members are initialised in the order of declaration and this one
    // uses it.
    std::string path = dir.file("book.qdl");
    void SetUp() override { write_file_atomically(path, "old book"); }
    std::size_t entries() const
    {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++n;
        return n;
    }
};

#ifndef _WIN32
TEST_F(Store, ReadOnlyBookIsRefusedAndKept)
{
    // The folder stays writable, and a rename asks only for rights on the folder. The system would
    // let the book be replaced, so the refusal has to come from a look at the file itself.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    try {
        write_file_atomically(path, "new");
        FAIL() << "a read-only book was replaced";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
    }
    EXPECT_EQ(slurp(path), "old book");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(Store, SavingThroughALinkReplacesItsTargetAndKeepsTheLink)
{
    fs::create_directory(dir.path() / "books");
    const fs::path target = dir.path() / "books" / "real.qdl";
    write_file_atomically(target.string(), "old");
    const fs::path relative = dir.path() / "relative.qdl";
    // A relative target counts from the folder the link lies in, not from the working directory.
    fs::create_symlink("books/real.qdl", relative);
    const fs::path chain = dir.path() / "chain.qdl";
    // Saving to chain.qdl means following two links to books/real.qdl. A rename onto the link's
    // own name would leave a plain file there and the real book unchanged.
    fs::create_symlink(relative, chain);

    write_file_atomically(chain.string(), "through two links");
    EXPECT_TRUE(fs::is_symlink(chain));
    EXPECT_TRUE(fs::is_symlink(relative));
    EXPECT_EQ(slurp(target), "through two links");

    const fs::path dangling = dir.path() / "dangling.qdl";
    // This link leads to a file that does not exist yet. An ordinary existence check follows the
    // link and answers no, although the link is there, so the save must create the target and not
    // replace the link.
    fs::create_symlink("books/new.qdl", dangling);
    write_file_atomically(dangling.string(), "created at the target");
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(slurp(dir.path() / "books" / "new.qdl"), "created at the target");
}

TEST_F(Store, NewFilesTakeTheUmaskReadAtStart)
{
    // The umask call can report the mask only by setting it, so the test reads it from /proc.
    // Where that line is absent, the common 022 is assumed.
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned mask = 022;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) mask = static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    const std::string fresh = dir.file("fresh.qdl");
    write_file_atomically(fresh, "x");
    // With a mask of 022 this expects 0666 & ~022 = 0644.
    EXPECT_EQ(static_cast<unsigned>(fs::status(fresh).permissions() & fs::perms::all), 0666u & ~mask);
}

TEST_F(Store, StaleTemporariesOfAKilledSaveGoAndLiveOnesStay)
{
    const std::string prefix = temporary_prefix(path);
    // Makes a file with the given name and, on request, sets its time back by an hour. The stream
    // is closed at the end of its statement, so no late flush can renew the time.
    auto make = [&](const std::string& name, bool old) {
        const fs::path p = dir.path() / name;
        std::ofstream(p) << "a full copy of the book";
        if (old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return p;
    };
    const fs::path stale = make(temporary_name(prefix, "AAAAAA"), true);
    const fs::path young = make(temporary_name(prefix, "BBBBBB"), false);
    // As old as the stale one and told from it only by the lock taken below: age alone does not
    // make a temporary removable.
    const fs::path live = make(temporary_name(prefix, "CCCCCC"), true);
    const fs::path other = make(temporary_name(temporary_prefix(dir.file("other.qdl")), "DDDDDD"), true);
    // A user's own files, merely named like temporaries.
    const fs::path mine = make(prefix + "mydata", true);
    // Both have the prefix and the age of a stale temporary, so only the rest of the name can save
    // them.
    const fs::path mineToo = make(prefix + "AAAAAA.beef", true);
    // A flock belongs to the open file, not to the process, so this descriptor shuts out the save
    // below just as another program's would.
    const int fd = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0); // a save that is still writing

    write_file_atomically(path, "new");
    EXPECT_FALSE(fs::exists(stale)) << "left by a killed save";
    EXPECT_TRUE(fs::exists(young)) << "may be a save that has not locked it yet";
    EXPECT_TRUE(fs::exists(live)) << "another save is writing it";
    EXPECT_TRUE(fs::exists(other)) << "belongs to another file";
    EXPECT_TRUE(fs::exists(mine) && fs::exists(mineToo)) << "a user's file named like a temporary is no temporary";
    ::close(fd);
    EXPECT_EQ(slurp(path), "new");
}
#endif

TEST_F(Store, TemporaryNamesStayShortForLongTargets)
{
    // Common file systems allow 255 bytes in a name. One built from this target's full name plus a
    // random part would pass that limit, hence the fixed bound of 24 checked below.
    const std::string longName = dir.file(std::string(246, 'n') + ".qdl"); // 250 bytes
    EXPECT_NO_THROW(write_file_atomically(longName, "saved"));
    EXPECT_EQ(slurp(longName), "saved");
    EXPECT_LE(temporary_name(temporary_prefix(longName), "AAAAAA").size(), 24u);
    EXPECT_TRUE(is_own_temporary(temporary_name(temporary_prefix(longName), "Ab3dE9"), temporary_prefix(longName)));
    // A later save finds what a killed one left by this prefix, so it must depend on nothing but
    // the path.
    EXPECT_EQ(temporary_prefix(longName), temporary_prefix(longName)) << "the same for every save";
}

TEST_F(Store, NoTemporaryMeansRewritingAWritableFileInPlace)
{
    test::NoTemporarySink sink;
    write_file_atomically(path, "rewritten in place, longer than before", sink);
    EXPECT_EQ(slurp(path), "rewritten in place, longer than before");
    // The longer text came first on purpose: without truncation the file would now read "shorttten
    // in place, longer than before".
    write_file_atomically(path, "short", sink);
    EXPECT_EQ(slurp(path), "short") << "truncated first";
    EXPECT_THROW(write_file_atomically(dir.file("new.qdl"), "x", sink), StoreError) << "nothing to rewrite";
    EXPECT_FALSE(fs::exists(dir.file("new.qdl")));
    EXPECT_EQ(entries(), 1u);
}

// A second holder waits for the first; when the first's save renames a new
// file over the one both opened, the second holds the new file, so that a
// third waits for it. The lock never stops the book being read.
TEST_F(Store, ALockWaitsForTheHolderAndFollowsTheFileASaveRenamedIn)
{
    // The thread reports through done and holds the lock until release is set. Both are captured
    // by reference, so they have to outlive the thread.
    auto lockedBy = [this](std::atomic<bool>& done, std::promise<void>& release) {
        return std::thread([this, &done, &release] {
            const FileLock lock(path);
            done = true;
            release.get_future().wait();
        });
    };
    // Long enough to see a lock that should wait take hold instead.
    auto staysWaiting = [](const std::atomic<bool>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until)
            if (done) return false;
        return true;
    };
    // Gives up after 20 seconds, so that a lock which never comes is reported as a failed
    // expectation.
    auto takesHold = [](const std::atomic<bool>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return done.load();
    };

    std::atomic<bool> second{false}, third{false};
    std::promise<void> releaseSecond, releaseThird;
    // Optional, so that the lock can be let go at a chosen moment and not only at the end of the
    // scope.
    std::optional<FileLock> first(std::in_place, path);
    EXPECT_EQ(slurp(path), "old book") << "the lock keeps the book readable";
    std::thread b = lockedBy(second, releaseSecond);
    EXPECT_TRUE(staysWaiting(second)) << "the second took the lock while the first held it";
    // The second thread is already waiting by now, on the file opened before this save. From here
    // the path names a new file, and the old one lives on only through what has it open.
    write_file_atomically(path, "new book");
    // The second now gets the lock of the replaced file and has to see that the path leads
    // elsewhere. If it kept the old lock, the third would open the new file and take hold at once.
    first.reset();
    EXPECT_TRUE(takesHold(second));
    std::thread c = lockedBy(third, releaseThird);
    EXPECT_TRUE(staysWaiting(third)) << "the second holds the file the save replaced, not the one at the path";
    releaseSecond.set_value();
    b.join();
    EXPECT_TRUE(takesHold(third));
    releaseThird.set_value();
    c.join();
    EXPECT_EQ(slurp(path), "new book");
    EXPECT_THROW(FileLock(dir.file("missing.qdl")), StoreError);
}

#ifndef _WIN32
// The system's program folders are the machine's, for root too, who may
// write them: a packaged program keeps the support files in the user's
// data folder. A folder merely named like one, elsewhere, is the user's.
TEST(SupportFolder, TheSystemsProgramFoldersAreTheMachines)
{
    test::TempDir dir;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied, because a later setenv may invalidate what getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    for (const char* system : {"/usr/bin", "/usr/local/bin", "/opt", "/usr"}) {
        EXPECT_FALSE(folder_is_own(system)) << system;
        EXPECT_EQ(support_folder(system).folder, dir.file("data") + "/zarnu") << system;
    }
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    // Ends like a system folder but lies elsewhere, so a match has to start at the root of the
    // path.
    std::filesystem::create_directories(dir.file("usr/bin"));
    EXPECT_TRUE(folder_is_own(dir.file("usr/bin")));
    std::filesystem::create_directories(dir.file("opt-zarnu"));
    EXPECT_TRUE(folder_is_own(dir.file("opt-zarnu")));
    // Through a link, it is where the link leads.
    std::filesystem::create_directory_symlink("/usr/bin", dir.file("bin-link"));
    EXPECT_FALSE(folder_is_own(dir.file("bin-link")));
}
#endif

} // namespace

#ifdef _WIN32
namespace zarnu {
namespace {

// A folder under Program Files is the machine's, however its access list
// reads (under wine anyone may write it): an installed program keeps its
// support files in the user's data folder. Folders elsewhere, and one whose
// name merely begins as Program Files' does, are the user's.
TEST(SupportFolder, AFolderUnderProgramFilesIsTheMachines)
{
    const wchar_t* machine = _wgetenv(L"ProgramFiles");
    ASSERT_TRUE(machine && *machine);
    const std::filesystem::path root(machine);
    const std::filesystem::path installed = root / L"Zarnu store test";
    // With a root of "C:\Program Files" this is "C:\Program Files Lookalike\Zarnu". A plain
    // comparison of leading characters would take it for a folder below the root, so the match
    // must end at a whole path component.
    const std::filesystem::path sibling = std::filesystem::path(root.wstring() + L" Lookalike") / L"Zarnu";
    std::filesystem::create_directories(installed);
    std::filesystem::create_directories(sibling);
    auto utf8 = [](const std::filesystem::path& p) {
        const auto u8 = p.u8string();
        return std::string(u8.begin(), u8.end());
    };
    test::TempDir dir;
    const std::string data = dir.file("local");
    const std::wstring saved = _wgetenv(L"LOCALAPPDATA") ? _wgetenv(L"LOCALAPPDATA") : L"";
    // Building the path from char8_t text makes the bytes count as UTF-8 and not as the system's
    // code page.
    _wputenv_s(L"LOCALAPPDATA", std::filesystem::path(std::u8string(data.begin(), data.end())).c_str());

    EXPECT_TRUE(folder_is_writable(utf8(installed))) << "writable, and still not the user's";
    EXPECT_FALSE(folder_is_own(utf8(installed)));
    EXPECT_FALSE(folder_is_own(utf8(root)));
    std::string upper = utf8(installed);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(folder_is_own(upper)) << "whatever the case of its letters";
    EXPECT_TRUE(folder_is_own(utf8(sibling)));
    EXPECT_TRUE(folder_is_own(dir.file("program")));
    EXPECT_EQ(support_folder(utf8(installed)).folder, user_data_folder());
    EXPECT_EQ(user_data_folder(), native_folder(data + "\\Zarnu"));

    // An empty value removes the variable, so one that was not set before is unset again.
    _wputenv_s(L"LOCALAPPDATA", saved.c_str());
    std::filesystem::remove_all(installed);
    std::filesystem::remove_all(sibling.parent_path());
}

} // namespace
} // namespace zarnu
#endif

// A file changed only while it holds what was read: another program's
// change since is never written over, whatever it was (new bytes, one more
// byte, the file gone, a file where there was none, a FIFO in its place).
TEST(ChangeFileIfUnchanged, WritesOrRemovesOnlyWhatWasRead)
{
    // What became of the file between the read and the change.
    enum class Now { Same, Other, Longer, Gone, Fifo };
    struct Case {
        const char* name;
        std::optional<std::string> expect; // what the run read; none: no file
        Now now;
        std::optional<std::string> text;   // none: remove
        // The expected return value: true only if the change was carried out.
        bool done;
    };
    // "v9" is as long as "v1", so a comparison of sizes would miss it, and "v1!" begins with "v1",
    // so a comparison of the first bytes alone would miss that.
    const Case cases[] = {
        {"write over the same", "v1", Now::Same, "v2", true},
        {"remove the same", "v1", Now::Same, std::nullopt, true},
        {"new where none was", std::nullopt, Now::Gone, "v2", true},
        {"changed meanwhile", "v1", Now::Other, "v2", false},
        {"grown meanwhile", "v1", Now::Longer, "v2", false},
        {"removal of a changed one", "v1", Now::Other, std::nullopt, false},
        {"gone meanwhile", "v1", Now::Gone, "v2", false},
        {"made meanwhile", std::nullopt, Now::Other, "v2", false},
        {"a FIFO in its place", "v1", Now::Fifo, "v2", false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string path = dir.file("card.vcf");
        switch (c.now) {
        case Now::Same: std::ofstream(path, std::ios::binary) << *c.expect; break;
        case Now::Other: std::ofstream(path, std::ios::binary) << "v9"; break;
        // Same and Longer build on the text that was read, so a case using them must have one.
        case Now::Longer: std::ofstream(path, std::ios::binary) << *c.expect << "!"; break;
        case Now::Gone: break;
        case Now::Fifo:
#ifdef _WIN32
            continue; // no FIFOs in the file system
#else
            // Opening a FIFO for reading normally blocks until a writer comes, so a change that
            // simply opened the path would hang here.
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
#endif
        }
        const bool fifo = c.now == Now::Fifo;
        // No case writes an empty file, so below, once the FIFO is dealt with, an empty string
        // means there was no file.
        const std::string before = fifo || !std::filesystem::exists(path) ? "" : read_file(path, 100);
        EXPECT_EQ(change_file_if_unchanged(path, c.expect, c.text), c.done) << c.name;
        if (c.done && c.text) {
            EXPECT_EQ(read_file(path, 100), *c.text) << c.name;
        } else if (c.done) {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        } else if (fifo) {
            EXPECT_TRUE(std::filesystem::is_fifo(path)) << c.name;
        } else if (before.empty()) {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        } else {
            EXPECT_EQ(read_file(path, 100), before) << c.name << ": another program's change stays";
        }
    }
}

// --- Two window saves of one book: each takes the book's lock with
// patience, so that a window never freezes behind another.

#include <functional>
#include <memory>
#ifndef _WIN32
#include <poll.h>
#endif

namespace {

using namespace std::chrono_literals;

// The lock held elsewhere as a window's save holds it, until the returned
// function lets it go: by another program (a process of its own), or by
// another window of this one (a thread, with its own open of the file).
std::function<void()> held_elsewhere(const std::string& path, bool process)
{
#ifndef _WIN32
    if (process) {
        // Two pipes, one for each direction: said carries the child's report, go tells it to let
        // the lock go.
        int go[2], said[2];
        if (::pipe(go) != 0 || ::pipe(said) != 0) {
            ADD_FAILURE() << "no pipe";
            return [] {};
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            char c = 'E';
            try {
                const FileLock lock(path, 20s);
                c = 'L';
                // The lock lives until the end of this block, so the child holds it for as long as
                // this read waits.
                if (::write(said[1], &c, 1) == 1) (void)!::read(go[0], &c, 1);
            } catch (...) {
                (void)!::write(said[1], &c, 1);
            }
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(said[1]);
        // The wait is bounded, so a child that never reports fails the expectation and does not
        // hang the run.
        pollfd p{said[0], POLLIN, 0};
        char c = 0;
        EXPECT_TRUE(::poll(&p, 1, 20000) == 1 && ::read(said[0], &c, 1) == 1 && c == 'L') << "the other program holds it";
        return [=] {
            (void)!::write(go[1], "x", 1);
            ::close(go[1]);
            // Waiting for the child's end means the lock is gone by the time the release function
            // returns.
            int status = 0;
            ::waitpid(pid, &status, 0);
            ::close(said[0]);
        };
    }
#else
    (void)process;
#endif
    // Shared, because the promises and the thread outlive this call, and because std::function
    // needs a callable that can be copied, which neither of them can.
    auto held = std::make_shared<std::promise<void>>();
    auto go = std::make_shared<std::promise<void>>();
    auto t = std::make_shared<std::thread>([path, held, go] {
        const FileLock lock(path, 20s);
        held->set_value();
        go->get_future().wait();
    });
    EXPECT_EQ(held->get_future().wait_for(20s), std::future_status::ready) << "the other window holds it";
    return [t, go] {
        // A promise can be set once only, so the release function must be called a single time.
        go->set_value();
        t->join();
    };
}

// While another holds the lock, a save whose patience runs out is told the
// book is busy, and one with patience waits, not holding it, and takes it
// once the other lets go: never both at once, never a wait without end.
TEST_F(Store, TwoSavesOfOneBookShutEachOtherOutAndWait)
{
#ifndef _WIN32
    const bool kinds[] = {true, false};
#else
    const bool kinds[] = {false};
#endif
    for (const bool process : kinds) {
        const char* who = process ? "another program" : "another window";
        std::function<void()> release = held_elsewhere(path, process);

        auto brief = std::async(std::launch::async, [this]() -> std::string {
            try {
                const FileLock lock(path, 100ms);
                return "held";
            } catch (const StoreError& e) {
                return e.what();
            }
        });
        // The future of std::async waits for its task when destroyed. The lock is therefore
        // released before FAIL leaves the test, or leaving could wait on the stuck save.
        if (brief.wait_for(20s) != std::future_status::ready) {
            release();
            FAIL() << "a save waited on past its patience while " << who << " held the book";
        }
        EXPECT_EQ(brief.get(), "Another program is changing \"" + path + "\"; try again in a moment.") << who;

        // Two flags, since a save that took the lock and one that gave up are different failures.
        std::atomic<bool> took{false}, busy{false};
        std::thread patient([&] {
            try {
                const FileLock lock(path, 20s);
                took = true;
            } catch (const StoreError&) {
                busy = true;
            }
        });
        // Long enough to see a save that should wait take hold, or give up.
        const auto until = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < until && !took && !busy) std::this_thread::yield();
        EXPECT_FALSE(took) << "a save took the lock " << who << " held";
        EXPECT_FALSE(busy) << "a save with patience gave up at once while " << who << " held the book";
        release();
        patient.join();
        EXPECT_TRUE(took) << "a save with patience did not take the lock " << who << " let go";
        EXPECT_EQ(slurp(path), "old book");
    }
}

} // namespace
