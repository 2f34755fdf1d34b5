#include "gui_fixture.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace zarnu;
using namespace zarnu::test;

namespace {

class FirstRun : public GuiTest {
protected:
    // File > New Phone Book with `user` typed as the user name, saved as
    // "family".
    void newBookAs(const QString& user)
    {
        action("new")->trigger();
        clickInto(userBox()->lineEdit());
        selectAllKeys();
        typeKeys(user);
        dialogs.saves = {folder.file("family")};
        click(button(newDialog(), "Command1"));
    }
};

TEST_F(FirstRun, StartRegistersOnceAndWritesTheMarker)
{
    start();
    EXPECT_TRUE(std::filesystem::exists(programFile("reg.qds")));
    FileRegistry::Hive hive;
    ASSERT_TRUE(registry.load(hive));
    EXPECT_EQ(hive.at("qdlfile\\shell\\open\\command").values.at(""), "\"" + programFile("Zarnu.exe") + "\"");
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(menusOff());
}

TEST_F(FirstRun, ReadsTheHistoryBeforeTheMarker)
{
    writeText(programFile("na.qds"), "Ann", false);
    start();
    EXPECT_EQ(userBox()->count(), 2) << "the dialog's load step ran before the check";
}

TEST_F(FirstRun, UnwritableMarkerAndHiveStillShowTheMainWindow)
{
    std::filesystem::remove_all(services.programFolder); // the marker cannot be written
    std::filesystem::create_directories(folder.file("hive"));
    std::filesystem::create_directory(folder.file("hive/HKEY_CLASSES_ROOT.reg")); // nor the hive
    start();
    EXPECT_TRUE(main().isVisible());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(menusOff());
}

} // namespace

namespace {

// A program folder that cannot be written (an installed program): the
// history, the recent list and the marker live in the user's own support
// folder, while the registration still names the program's folder. A second
// start finds the marker there and the name typed at the first.
TEST_F(FirstRun, SupportFilesLiveInTheSupportFolderApartFromTheProgram)
{
    services.supportFolder = folder.file("user-data");
    std::filesystem::create_directories(services.supportFolder);
    start();
    EXPECT_TRUE(std::filesystem::exists(program_file(services.supportFolder, "reg.qds")));
    EXPECT_FALSE(std::filesystem::exists(programFile("reg.qds")));
    FileRegistry::Hive hive;
    ASSERT_TRUE(registry.load(hive));
    EXPECT_EQ(hive.at("qdlfile\\shell\\open\\command").values.at(""), "\"" + programFile("Zarnu.exe") + "\"");

    newBookAs(QStringLiteral("Zoe"));
    EXPECT_EQ(readRaw(program_file(services.supportFolder, "na.qds")), "Zoe");
    EXPECT_FALSE(std::filesystem::exists(programFile("na.qds")));

    owner.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::filesystem::remove(folder.file("hive/HKEY_CLASSES_ROOT.reg"));
    start();
    EXPECT_FALSE(std::filesystem::exists(folder.file("hive/HKEY_CLASSES_ROOT.reg"))) << "registered again";
    EXPECT_EQ(userBox()->itemText(0), QStringLiteral("Zoe"));
}

} // namespace

#ifndef _WIN32
namespace {

// A link planted where a support file goes is never written through: the
// name typed into New Phone Book does not land in the file it points to,
// and the book is still made. A new support file is the user's alone.
TEST_F(FirstRun, ALinkInPlaceOfTheHistoryIsNotWrittenThrough)
{
    const std::string victim = folder.file("victim");
    std::ofstream(victim) << "someone's file";
    std::filesystem::create_symlink(victim, programFile("na.qds"));
    start();
    newBookAs(QStringLiteral("Zoe"));
    EXPECT_TRUE(editor().isVisible()) << "the book is made all the same";
    EXPECT_EQ(bytes(victim), "someone's file");
    EXPECT_TRUE(std::filesystem::is_symlink(programFile("na.qds")));
    struct stat st {};
    ASSERT_EQ(::stat(programFile("reg.qds").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U) << "the first-run marker";
}

// With nowhere to keep the support files the program works: a book is made
// and opened, and no support file is written anywhere.
TEST_F(FirstRun, WithNowhereToKeepThemTheProgramStillWorks)
{
    services.keepsSupportFiles = false;
    start();
    newBookAs(QStringLiteral("Zoe"));
    EXPECT_TRUE(editor().isVisible());
    EXPECT_EQ(readPlain(folder.file("family.qdl")).rfind("Phone Book 1~Zoe~", 0), 0U);
    for (const char* name : {"na.qds", "rec.qds", "reg.qds"}) EXPECT_FALSE(std::filesystem::exists(programFile(name))) << name;
    EXPECT_FALSE(std::filesystem::exists("/na.qds"));
    EXPECT_TRUE(messages.shown.empty()) << messages.shown[0].text;
}

} // namespace
#endif
