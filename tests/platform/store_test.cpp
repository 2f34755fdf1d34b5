#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/cp1252.hpp"
#include "core/utf8.hpp"
#include "platform/paths.hpp"
#include "platform/rich_text_box.hpp"
#include "platform/rtf.hpp"
#include "../support/recording_messages.hpp"
#include "../support/temp_dir.hpp"

using namespace zarnu;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Fails the write after `budget` bytes, as a full disk would.
class FailingSink : public WriteSink {
public:
    explicit FailingSink(std::size_t budget) : budget_(budget) {}
    long write(int fd, const char* data, std::size_t n) override
    {
        if (budget_ == 0) { errno = ENOSPC; return -1; }
        const std::size_t now = std::min(n, budget_);
        budget_ -= now;
        return WriteSink::write(fd, data, now);
    }

private:
    std::size_t budget_;
};

TEST(RichTextBox, InitialContent)
{
    EXPECT_EQ(RichTextBox().Text(), "RichTextBox1");
}

TEST(RichTextBox, SaveAndLoadRoundTripEveryCode)
{
    test::TempDir dir;
    std::string text;
    for (int c = 1; c <= 255; ++c) append_utf8(text, cp1252::to_unicode(static_cast<unsigned char>(c)));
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
    box.SetText("kept");
    EXPECT_THROW(box.LoadFile(dir.file("missing.qdl")), StoreError);
    EXPECT_THROW(box.LoadFile(dir.file("plain.txt")), StoreError);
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

    for (std::size_t budget : {std::size_t{0}, std::size_t{10}, std::size_t{60}}) {
        FailingSink sink(budget);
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
    EXPECT_THROW(box.SaveFile(dir.file("gone/book.qdl")), StoreError);
    EXPECT_THROW(box.SaveFile(""), StoreError);
}

#ifndef _WIN32
TEST(RichTextBox, SaveIntoAReadOnlyFolderLeavesTheOldFile)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; the failing sink covers this path";
    test::TempDir dir;
    const std::string path = dir.file("book.qdl");
    RichTextBox box;
    box.SetText("old");
    box.SaveFile(path);
    const std::string before = slurp(path);
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    box.SetText("new");
    EXPECT_THROW(box.SaveFile(path), StoreError);
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(slurp(path), before);
}
#endif

TEST(ProgramFolder, JoinsWithThePlatformSeparator)
{
#ifdef _WIN32
    EXPECT_EQ(program_file("C:\\Program Files\\Zarnu", "na.qds"), "C:\\Program Files\\Zarnu\\na.qds");
#else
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
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    box.SetText("new");
    box.SaveFile(path);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    RichTextBox back;
    back.LoadFile(path);
    EXPECT_EQ(back.Text(), "new");
}
#endif

} // namespace
