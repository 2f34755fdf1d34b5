// Saves under faults provoked for real rather than through a seam: a small
// file system out of inodes or blocks, device nodes and FIFOs in a book's
// place, a book that belongs to another user. Tests that need root (to
// mount, to make a device, to own a file for another) skip without it.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <fstream>
#include <iterator>

#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "../support/slurp.hpp"
#include "../support/no_temporary_sink.hpp"
#include "../support/temp_dir.hpp"

using namespace zarnu;
namespace fs = std::filesystem;

namespace {

using zarnu::test::slurp;

// A tmpfs of its own, with as few blocks and inodes as asked.
class SmallDisk : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path root = dir.path() / "m";
    bool mounted = false;

    void mountWith(const std::string& options)
    {
        fs::create_directories(root);
        if (::mount("tmpfs", root.c_str(), "tmpfs", 0, options.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); CI runs this as root";
        mounted = true;
    }
    ~SmallDisk() override
    {
        if (mounted) ::umount2(root.c_str(), MNT_DETACH);
    }
    // Takes every free inode (or block) with files of `size` bytes.
    void fillUp(std::size_t size)
    {
        const std::string chunk(size, 'f');
        for (int i = 0; i < 100000; ++i) {
            const fs::path p = root / ("filler" + std::to_string(i));
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) return;
            const bool full = size && ::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size());
            ::close(fd);
            if (full) return;
        }
    }
};

// No inode for a temporary: the save is refused and the book is whole
// (it used to be rewritten in place, cut at the first 4 KiB).
TEST_F(SmallDisk, NoFreeInodeRefusesTheSaveAndKeepsTheBook)
{
    mountWith("size=256k,nr_inodes=4");
    const fs::path book = root / "b.qdl";
    const std::string old(3000, 'o');
    write_file_atomically(book.string(), old);
    fillUp(0); // the inodes
    fillUp(4096); // and then the blocks
    EXPECT_THROW(write_file_atomically(book.string(), std::string(200000, 'n')), StoreError);
    EXPECT_EQ(slurp(book), old);
}

// Blocks to spare for a temporary but not for the new text: the same.
TEST_F(SmallDisk, AFullDiskRefusesTheSaveAndKeepsTheBook)
{
    mountWith("size=128k,nr_inodes=64");
    const fs::path book = root / "b.qdl";
    const std::string old(5000, 'o');
    write_file_atomically(book.string(), old);
    fillUp(4096);
    EXPECT_THROW(write_file_atomically(book.string(), std::string(300000, 'n')), StoreError);
    EXPECT_EQ(slurp(book), old);
    for (const auto& e : fs::directory_iterator(root))
        EXPECT_EQ(e.path().filename().string().rfind(".zt", 0), std::string::npos) << "a temporary was left";
}

// In a folder the user cannot write, the rewrite in place reserves the room
// first: on a full disk it refuses with the old text whole.
TEST_F(SmallDisk, TheRewriteInPlaceNeverEmptiesTheBookFirst)
{
    mountWith("size=128k,nr_inodes=64");
    const fs::path book = root / "b.qdl";
    const std::string old(6000, 'o');
    write_file_atomically(book.string(), old);
    fillUp(4096);
    test::NoTemporarySink sink;
    EXPECT_THROW(write_file_atomically(book.string(), std::string(300000, 'n'), sink), StoreError);
    EXPECT_EQ(slurp(book), old) << "emptied before the new text was known to fit";
    write_file_atomically(book.string(), "short", sink);
    EXPECT_EQ(slurp(book), "short") << "the old tail is cut";
}

class SpecialFiles : public ::testing::Test {
protected:
    test::TempDir dir;
};

// A device or a FIFO in the book's place is written into, never replaced,
// whoever saves (root replaced /dev/null with a plain file).
TEST_F(SpecialFiles, ADeviceIsWrittenIntoNotReplaced)
{
    const fs::path null = dir.path() / "null";
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno) << "); CI runs this as root";
    write_file_atomically(null.string(), "into the device");
    EXPECT_TRUE(fs::is_character_file(null));
}

TEST_F(SpecialFiles, AFifoIsWrittenIntoNotReplaced)
{
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end, open first so that the save's open does not wait;
    // what the save writes fits in the pipe.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    write_file_atomically(fifo.string(), "through the pipe");
    char buf[64] = {};
    const ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(SpecialFiles, AFolderIsRefused)
{
    fs::create_directory(dir.path() / "folder");
    EXPECT_THROW(write_file_atomically((dir.path() / "folder").string(), "x"), StoreError);
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
}

// The window program reads regular files alone: whatever else is given as a
// book is refused at once, and nothing waits for a writer that never comes.
struct NotAFileCase {
    const char* name;
    std::function<bool(const fs::path&)> make; // false: cannot be made here
    const char* says;
};
void PrintTo(const NotAFileCase& c, std::ostream* os) { *os << c.name; }

class NotAFile : public ::testing::TestWithParam<NotAFileCase> {
protected:
    test::TempDir dir;
};

TEST_P(NotAFile, IsRefusedAtOnce)
{
    const fs::path path = dir.path() / "book.qdl";
    if (!GetParam().make(path)) GTEST_SKIP() << "cannot be made here: " << std::strerror(errno);
    // On a thread of its own, so that a read that blocks fails the test
    // instead of hanging it.
    auto reading = std::async(std::launch::async, [&] {
        try {
            read_regular_file(path.string(), 1 << 20);
            return std::string("read");
        } catch (const StoreError& e) {
            return std::string(e.what());
        }
    });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the read waited";
    const std::string said = reading.get();
    EXPECT_NE(said.find(GetParam().says), std::string::npos) << said;
}

int g_socket = -1;
const NotAFileCase kNotAFiles[] = {
    {"Fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "a device, a pipe or a socket"},
    {"Device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
     "a device, a pipe or a socket"},
    {"Socket",
     [](const fs::path& p) {
         g_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un at{};
         at.sun_family = AF_UNIX;
         std::strncpy(at.sun_path, p.c_str(), sizeof at.sun_path - 1);
         return g_socket >= 0 && ::bind(g_socket, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
     },
     "a device, a pipe or a socket"},
    {"Folder", [](const fs::path& p) { return fs::create_directory(p); }, "a folder"},
    {"Missing", [](const fs::path&) { return true; }, "no file of that name"},
};
INSTANTIATE_TEST_SUITE_P(Kinds, NotAFile, ::testing::ValuesIn(kNotAFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegularFile, IsReadWholeAndATooLargeOneRefused)
{
    test::TempDir dir;
    const fs::path path = dir.path() / "book.qdl";
    std::ofstream(path, std::ios::binary) << std::string(200000, 'x');
    EXPECT_EQ(read_regular_file(path.string(), 200000), std::string(200000, 'x'));
    EXPECT_THROW(read_regular_file(path.string(), 199999), StoreError);
}

// A file a save makes is its owner's alone when asked (a book with a
// password); a file it replaces keeps its mode whatever is asked.
struct ModeCase {
    const char* name;
    std::optional<mode_t> existing; // the mode of the file already there
    Readers readers;
    mode_t expected;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class SavedMode : public ::testing::TestWithParam<ModeCase> {
protected:
    test::TempDir dir;
};

TEST_P(SavedMode, FollowsWhoMayRead)
{
    const ModeCase& c = GetParam();
    const mode_t mask = ::umask(022);
    const fs::path path = dir.path() / "book.qdl";
    if (c.existing) {
        std::ofstream(path) << "old";
        ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
    }
    write_file_atomically(path.string(), "new", default_write_sink(), c.readers);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    EXPECT_EQ(slurp(path), "new");
}

const ModeCase kModes[] = {
    {"NewForAnyone", std::nullopt, Readers::Anyone, 0644},
    {"NewForItsOwner", std::nullopt, Readers::OwnerOnly, 0600},
    {"ReplacedKeeps0644", 0644, Readers::Anyone, 0644},
    {"ReplacedKeeps0600", 0600, Readers::Anyone, 0600},
    {"ReplacedKeeps0660", 0660, Readers::Anyone, 0660},
    // A secret's file is its owner's alone, whatever the one it replaces was.
    {"ReplacedForItsOwnerLoses0644", 0644, Readers::OwnerOnly, 0600},
    {"ReplacedForItsOwnerLoses0660", 0660, Readers::OwnerOnly, 0600},
    {"ReplacedForItsOwnerKeeps0700", 0700, Readers::OwnerOnly, 0700},
};
INSTANTIATE_TEST_SUITE_P(Modes, SavedMode, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

// A mapped file cut short inside its last page reads as zeros past the cut,
// with no fault to say so: only its size, seen again, tells.
TEST(MappedFile, ACutInTheLastPageIsNoticed)
{
    test::TempDir dir;
    const fs::path path = dir.path() / "contacts.vcf";
    std::ofstream(path, std::ios::binary) << std::string(10000, 'x');
    FileBytes bytes(path.string(), 1 << 20);
    ASSERT_EQ(bytes.view().size(), 10000U);
    EXPECT_FALSE(bytes.cutShort());
    // Another process cuts it within the page that holds its end.
    ASSERT_EQ(::truncate(path.c_str(), 9000), 0);
    EXPECT_EQ(bytes.view()[9500], '\0') << "the bytes past the cut read as zeros";
    EXPECT_TRUE(bytes.cutShort());
}

TEST(MappedFile, AGrownFileIsNotCutShort)
{
    test::TempDir dir;
    const fs::path path = dir.path() / "contacts.vcf";
    std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
    FileBytes bytes(path.string(), 1 << 20);
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    EXPECT_FALSE(bytes.cutShort());
    EXPECT_EQ(bytes.view().size(), 5000U);
}

// Root saving a user's book leaves it the user's.
TEST_F(SpecialFiles, TheReplacedFileKeepsItsOwnerAndGroup)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user; CI runs this as root";
    const fs::path book = dir.path() / "theirs.qdl";
    write_file_atomically(book.string(), "old");
    ASSERT_EQ(::chown(book.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(book.c_str(), 0600), 0);
    write_file_atomically(book.string(), "new");
    struct stat st {};
    ASSERT_EQ(::stat(book.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(slurp(book), "new");
}

// An installed program's folder cannot be written: the support files go to
// the user's data folder, made when missing; a writable folder keeps them.
TEST(SupportFolder, AReadOnlyProgramFolderSendsThemToTheUsersDataFolder)
{
    test::TempDir dir;
    const std::string program = dir.file("program");
    fs::create_directories(program);
    EXPECT_EQ(support_folder(program).folder, program) << "a writable folder keeps them";
    bool mounted = false;
    if (::geteuid() == 0) {
        // Root may write anywhere the mount allows: a read-only mount stops it.
        if (::mount("tmpfs", program.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
        mounted = true;
    } else {
        fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    const std::string chosen = support_folder(program).folder;
    EXPECT_EQ(chosen, dir.file("data") + "/zarnu");
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_FALSE(folder_is_writable(program));
    ::unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (home && *home) {
        EXPECT_EQ(user_data_folder(), std::string(home) + "/.local/share/zarnu");
    }
    if (old) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    if (mounted) ::umount2(program.c_str(), MNT_DETACH);
    else fs::permissions(program, fs::perms::owner_all);
}

// A folder another user can change is no place for the support files: a
// link planted there would have the program write through it. Each case is
// made for real; those that need another user's folder need root.
struct FolderCase {
    const char* name;
    bool needsRoot;
    std::function<void(const fs::path& program, const fs::path& data)> make;
    const char* goesTo; // "program", "data" or "nowhere"
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class SupportFolders : public ::testing::TestWithParam<FolderCase> {
protected:
    test::TempDir dir;
    std::string savedXdg;
    bool hadXdg = false;
    void SetUp() override
    {
        if (const char* x = std::getenv("XDG_DATA_HOME")) {
            hadXdg = true;
            savedXdg = x;
        }
    }
    void TearDown() override
    {
        if (hadXdg) ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
        else ::unsetenv("XDG_DATA_HOME");
    }
};

TEST_P(SupportFolders, AreTheUsersOwn)
{
    const FolderCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user; CI runs as root";
    const fs::path program = dir.path() / "program";
    const fs::path data = dir.path() / "share";
    fs::create_directories(program);
    c.make(program, data);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    const SupportFolder chosen = support_folder(program.string());
    const std::string expected = std::string(c.goesTo) == "program" ? program.string()
                                 : std::string(c.goesTo) == "data"  ? (data / "zarnu").string()
                                                                    : std::string();
    EXPECT_EQ(chosen.folder, expected) << chosen.problem;
    EXPECT_EQ(chosen.problem.empty(), !expected.empty()) << chosen.problem;
    if (std::string(c.goesTo) == "data") {
        // Made for this user alone, every folder of it that was missing.
        for (const fs::path& made : {data, data / "zarnu"}) {
            struct stat st {};
            ASSERT_EQ(::stat(made.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700U) << made;
        }
    }
}

const FolderCase kFolders[] = {
    {"AnOwnWritableProgramFolder", false, [](const fs::path&, const fs::path&) {}, "program"},
    {"AWorldWritableProgramFolder", false, [](const fs::path& p, const fs::path&) { ::chmod(p.c_str(), 0777); }, "data"},
    {"AGroupWritableProgramFolder", false, [](const fs::path& p, const fs::path&) { ::chmod(p.c_str(), 0775); }, "data"},
    {"AProgramFolderOfAnotherUser", true,
     [](const fs::path& p, const fs::path&) { ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0); }, "data"},
    {"ADataFolderOfAnotherUser", true,
     [](const fs::path& p, const fs::path& d) {
         ::chmod(p.c_str(), 0777);
         fs::create_directories(d / "zarnu");
         ASSERT_EQ(::chown((d / "zarnu").c_str(), 65534, 65534), 0);
     },
     "nowhere"},
    {"AWorldWritableDataFolder", false,
     [](const fs::path& p, const fs::path& d) {
         ::chmod(p.c_str(), 0777);
         fs::create_directories(d / "zarnu");
         ::chmod((d / "zarnu").c_str(), 0777);
     },
     "nowhere"},
};
INSTANTIATE_TEST_SUITE_P(Kinds, SupportFolders, ::testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's own files are written only as files of the user's own:
// never through a link planted beside them, never over another user's file,
// and a new one is the user's alone.
TEST(OwnFiles, ALinkOrAnotherUsersFileIsRefusedAndANewFileIsPrivate)
{
    test::TempDir dir;
    const fs::path victim = dir.path() / "victim";
    std::ofstream(victim) << "root's own";
    const fs::path link = dir.path() / "na.qds";
    fs::create_symlink(victim, link);
    EXPECT_THROW(check_own_plain_file(link.string()), StoreError);
    EXPECT_EQ(slurp(victim), "root's own");
    EXPECT_TRUE(fs::is_symlink(link));

    const fs::path fresh = dir.path() / "rec.qds";
    EXPECT_NO_THROW(check_own_plain_file(fresh.string()));
    EXPECT_NO_THROW(check_own_plain_file(victim.string())) << "a file of the user's own";
    EXPECT_THROW(check_own_plain_file((dir.path()).string()), StoreError) << "a folder";
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(victim.c_str(), 65534, 65534), 0);
        EXPECT_THROW(check_own_plain_file(victim.string()), StoreError) << "another user's file";
    }
}

} // namespace
#endif
