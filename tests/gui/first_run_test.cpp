#include "gui_fixture.hpp"

using namespace zarnu;
using namespace zarnu::test;

namespace {

using FirstRun = GuiTest;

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

    action("new")->trigger();
    clickInto(userBox()->lineEdit());
    selectAllKeys();
    typeKeys("Zoe");
    dialogs.saves = {folder.file("family")};
    click(button(newDialog(), "Command1"));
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
