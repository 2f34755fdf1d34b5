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
