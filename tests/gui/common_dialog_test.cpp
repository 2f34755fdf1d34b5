/*
 * Checks how file filters are translated for Qt and what choose_file makes of the user's answer.
 * The dialogs are a script: each request takes the next queued answer, and nullopt stands for a
 * cancel. On Windows a further test looks at the folder that dialogs start in.
 */
#include "gui_fixture.hpp"

using namespace zarnu;
using namespace zarnu::test;

namespace {

TEST(CommonDialog, TranslatesFilters)
{
    EXPECT_EQ(qt_filter("Phone Books (.qdl)|*.qdl*"), "Phone Books (.qdl) (*.qdl*)");
    EXPECT_EQ(qt_filter("Phone Book Entries (.qdn)|*.qdn*"), "Phone Book Entries (.qdn) (*.qdn*)");
    // Four parts make two filters: a semicolon between patterns becomes a space, and ";;" parts
    // one filter from the next.
    EXPECT_EQ(qt_filter("A|*.a|B|*.b;*.c"), "A (*.a);;B (*.b *.c)");
}

TEST(CommonDialog, FullNameTitleAndCancel)
{
    ScriptedFileDialogs dialogs;
    dialogs.opens = {"/home/ann/books/family.qdl", std::nullopt};
    dialogs.saves = {"/home/ann/new"};
    const auto opened = choose_file(dialogs, FileDialogKind::Open, "Phone Books (.qdl)|*.qdl");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->name, "/home/ann/books/family.qdl");
    EXPECT_EQ(opened->title, "family.qdl");
    EXPECT_FALSE(choose_file(dialogs, FileDialogKind::Open, "Phone Books (.qdl)|*.qdl")) << "cancelled";
    const auto saved = choose_file(dialogs, FileDialogKind::Save, "Phone Book Entries (.qdn)|*.qdn*");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->title, "new");
    // The script notes a filter before it answers, so the cancelled request is listed too, and
    // filters arrive in their untranslated form.
    EXPECT_EQ(dialogs.filters, (std::vector<std::string>{"Phone Books (.qdl)|*.qdl", "Phone Books (.qdl)|*.qdl",
                                                         "Phone Book Entries (.qdn)|*.qdn*"}));
}

#ifdef _WIN32
// The system's dialogs start in the user's Documents, never in the folder
// the program runs from (an installed program's is under Program Files).
TEST(CommonDialog, TheFirstFolderIsTheUsersDocuments)
{
    const std::string folder = first_folder();
    ASSERT_FALSE(folder.empty());
    // Going through u8string makes Windows read the bytes as UTF-8, not in the ANSI code page, so
    // accented user names survive.
    const std::filesystem::path path(std::u8string(folder.begin(), folder.end()));
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_directory(path, ec)) << folder;
    EXPECT_EQ(folder.find("Program Files"), std::string::npos) << folder;
    EXPECT_NE(path, std::filesystem::current_path()) << "not the folder the program runs from";
}
#endif

} // namespace
