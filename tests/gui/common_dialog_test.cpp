#include "gui_fixture.hpp"

using namespace zarnu;
using namespace zarnu::test;

namespace {

TEST(CommonDialog, TranslatesFilters)
{
    EXPECT_EQ(qt_filter("Phone Books (.qdl)|*.qdl*"), "Phone Books (.qdl) (*.qdl*)");
    EXPECT_EQ(qt_filter("Phone Book Entries (.qdn)|*.qdn*"), "Phone Book Entries (.qdn) (*.qdn*)");
    EXPECT_EQ(qt_filter("A|*.a|B|*.b;*.c"), "A (*.a);;B (*.b *.c)");
}

TEST(CommonDialog, FileNameFileTitleAndCancel)
{
    ScriptedFileDialogs dialogs;
    CommonDialog com1(dialogs);
    com1.CancelError = true;
    com1.Filter = "Phone Books (.qdl)|*.qdl";
    dialogs.opens = {"/home/ann/books/family.qdl", std::nullopt};
    com1.ShowOpen();
    EXPECT_EQ(com1.FileName(), "/home/ann/books/family.qdl");
    EXPECT_EQ(com1.FileTitle(), "family.qdl");
    EXPECT_THROW(com1.ShowOpen(), DialogCancelled);
    com1.CancelError = false;
    EXPECT_NO_THROW(com1.ShowSave()) << "without CancelError a cancel only leaves the name empty";
    EXPECT_EQ(com1.FileName(), "");
    EXPECT_EQ(dialogs.filters, (std::vector<std::string>(3, "Phone Books (.qdl)|*.qdl")));
}

} // namespace
