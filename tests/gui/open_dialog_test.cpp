#include "gui_fixture.hpp"

#include <QTabBar>

using namespace zarnu;
using namespace zarnu::test;

namespace {

class OpenDialog : public GuiTest {
protected:
    void SetUp() override { start(); }
    void writeRecent(const std::string& plain) { writeText(programFile("rec.qds"), plain); }
    std::vector<std::string> recentNames()
    {
        std::vector<std::string> out;
        for (int i = 0; i < openDialog().List1->ListCount(); ++i) out.push_back(openDialog().List1->List(i));
        return out;
    }
};

TEST_F(OpenDialog, FirstShowWithoutRecentFile)
{
    main().openAction()->trigger();
    EXPECT_TRUE(openDialog().isVisible());
    EXPECT_EQ(openDialog().windowTitle(), QStringLiteral("Open..."));
    EXPECT_EQ(openDialog().SSTab1->Tab(), 0);
    EXPECT_EQ(openDialog().SSTab1->tabText(0), QStringLiteral("&Browse"));
    EXPECT_EQ(openDialog().SSTab1->tabText(1), QStringLiteral("&Recent"));
    EXPECT_EQ(openDialog().outerHeight(), twips(1835));
    EXPECT_EQ(openDialog().SSTab1->height(), twips(1335));
    EXPECT_EQ(openDialog().List1->ListCount(), 0);
    EXPECT_TRUE(main().isEnabled());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OpenDialog, HeightsFollowTheTab)
{
    main().openAction()->trigger();
    QTest::mouseClick(openDialog().SSTab1->tabBar(), Qt::LeftButton, {},
                      openDialog().SSTab1->tabBar()->tabRect(1).center());
    EXPECT_EQ(openDialog().SSTab1->Tab(), 1);
    EXPECT_EQ(openDialog().outerHeight(), twips(3800));
    EXPECT_EQ(openDialog().SSTab1->height(), twips(3300));
    openDialog().SSTab1->SetTab(0);
    EXPECT_EQ(openDialog().outerHeight(), twips(1835));
}

TEST_F(OpenDialog, FirstBrowseCreatesOneCipheredPair)
{
    main().openAction()->trigger();
    const std::string path = folder.file("family.qdl");
    dialogs.opens = {path};
    click(openDialog().Command2);
    EXPECT_EQ(dialogs.filters.back(), "Phone Books (.qdl)|*.qdl");
    EXPECT_EQ(openDialog().Text1->text().toStdString(), path);
    EXPECT_EQ(readPlain(programFile("rec.qds")), "family.qdl~" + path);
    EXPECT_NE(readRaw(programFile("rec.qds")), "family.qdl~" + path) << "stored ciphered";
    EXPECT_EQ(openDialog().List1->ListCount(), 0) << "Browse adds nothing while the dialog lives";
    EXPECT_FALSE(forms->hasForm2()) << "and opens nothing";

    dialogs.opens = {path};
    click(openDialog().Command2);
    EXPECT_EQ(readPlain(programFile("rec.qds")), "family.qdl~" + path + "~family.qdl~" + path);
    openDialog().close();
    main().openAction()->trigger();
    EXPECT_EQ(recentNames(), (std::vector<std::string>{"family.qdl", "family.qdl"}));
}

TEST_F(OpenDialog, ThreeElementsGiveOneRow)
{
    writeRecent("a.qdl~/x/a.qdl~orphan");
    main().openAction()->trigger();
    EXPECT_EQ(recentNames(), std::vector<std::string>{"a.qdl"});
    ASSERT_EQ(openDialog().List2->ListCount(), 1);
    EXPECT_EQ(openDialog().List2->List(0), "/x/a.qdl");
}

TEST_F(OpenDialog, CancelledBrowseChangesNothing)
{
    writeRecent("a.qdl~/x/a.qdl");
    main().openAction()->trigger();
    openDialog().Text1->setText("typed");
    const std::string before = bytes(programFile("rec.qds"));
    click(openDialog().Command2);
    EXPECT_EQ(openDialog().Text1->text(), QStringLiteral("typed"));
    EXPECT_EQ(bytes(programFile("rec.qds")), before);
}

TEST_F(OpenDialog, ClearList)
{
    writeRecent("a.qdl~/x/a.qdl");
    main().openAction()->trigger();
    click(openDialog().Command5);
    EXPECT_EQ(readRaw(programFile("rec.qds")), "");
    EXPECT_EQ(openDialog().List1->ListCount(), 0);
    EXPECT_EQ(openDialog().SSTab1->Tab(), 1);
    EXPECT_EQ(openDialog().outerHeight(), twips(3800));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OpenDialog, OkOnRecentOpensTheSelectedPath)
{
    const std::string path = writeBook("family.qdl", kPlainHeader, {makeEntry("A")});
    writeRecent("other.qdl~/nowhere/other.qdl~family.qdl~" + path);
    main().openAction()->trigger();
    openDialog().SSTab1->SetTab(1);
    click(openDialog().Command6); // no row selected: nothing
    EXPECT_FALSE(forms->hasForm2());
    clickRow(openDialog().List1->widget(), 1);
    click(openDialog().Command6);
    EXPECT_EQ(openDialog().Text1->text().toStdString(), path);
    EXPECT_EQ(column(0), std::vector<std::string>{"A"});
    EXPECT_TRUE(openDialog().isVisible()) << "the dialog stays on show";
    EXPECT_EQ(openDialog().SSTab1->Tab(), 1);
}

TEST_F(OpenDialog, DoubleClickNeedsARowWithAName)
{
    const std::string path = writeBook("family.qdl", kPlainHeader, {makeEntry("A")});
    writeRecent("~" + path + "~family.qdl~" + path);
    main().openAction()->trigger();
    openDialog().SSTab1->SetTab(1);
    openDialog().List1_DblClick();
    EXPECT_FALSE(forms->hasForm2());
    openDialog().List1->SetListIndex(0); // empty name
    QTest::mouseDClick(openDialog().List1->widget()->viewport(), Qt::LeftButton, {},
                       openDialog().List1->widget()->visualItemRect(openDialog().List1->widget()->item(0)).center());
    EXPECT_FALSE(forms->hasForm2());
    click(openDialog().Command6); // OK still opens a row with an empty name
    EXPECT_TRUE(forms->hasForm2());
    editor().Command4_Click();
    clickRow(openDialog().List1->widget(), 1);
    QTest::mouseDClick(openDialog().List1->widget()->viewport(), Qt::LeftButton, {},
                       openDialog().List1->widget()->visualItemRect(openDialog().List1->widget()->item(1)).center());
    EXPECT_TRUE(editor().isVisible());
}

TEST_F(OpenDialog, CancelKeepsTabAndRows)
{
    writeRecent("a.qdl~/x/a.qdl");
    main().openAction()->trigger();
    openDialog().SSTab1->SetTab(1);
    click(openDialog().Command4);
    EXPECT_FALSE(openDialog().isVisible());
    main().openAction()->trigger();
    EXPECT_EQ(openDialog().SSTab1->Tab(), 1);
    EXPECT_EQ(recentNames(), std::vector<std::string>{"a.qdl"});
}

TEST_F(OpenDialog, NamesWithTheSeparatorAreNotRecorded)
{
    main().openAction()->trigger();
    dialogs.opens = {folder.file("a~b.qdl"), folder.file("Жук.qdl")};
    click(openDialog().Command2);
    click(openDialog().Command2);
    EXPECT_FALSE(std::filesystem::exists(programFile("rec.qds")));
    EXPECT_EQ(openDialog().Text1->text().toStdString(), folder.file("Жук.qdl")) << "the path is still taken";
}

TEST_F(OpenDialog, LongListDropsTheOldestPairs)
{
    const std::string longPath = "/n/" + std::string(200, 'x') + ".qdl";
    const std::string longPair = "~" + longPath.substr(3) + "~" + longPath;
    std::vector<std::string> pairs;
    std::string text;
    for (int i = 0;; ++i) {
        const std::string name = "book" + std::to_string(i) + ".qdl";
        const std::string next = (text.empty() ? "" : "~") + name + "~/some/folder/" + name;
        if (!fits_split_limit(text + next + longPair)) break;
        text += next;
        pairs.push_back(name);
        pairs.push_back("/some/folder/" + name);
    }
    writeRecent(text); // just below the limit
    main().openAction()->trigger();
    dialogs.opens = {longPath};
    click(openDialog().Command2);
    EXPECT_EQ(split_fields(readPlain(programFile("rec.qds")))->front(), pairs.front()) << "still room";
    dialogs.opens = {"/n/newer.qdl" + std::string(200, 'y')};
    click(openDialog().Command2);
    const std::string stored = readPlain(programFile("rec.qds"));
    EXPECT_TRUE(fits_split_limit(stored));
    const auto elements = split_fields(stored);
    ASSERT_TRUE(elements);
    EXPECT_EQ(elements->back(), "/n/newer.qdl" + std::string(200, 'y'));
    EXPECT_NE(elements->front(), pairs.front()) << "the oldest pair went";
    EXPECT_EQ(elements->size() % 2, 0u);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OpenDialog, FailedRecentSplitDoesNotShowAnotherFilesElements)
{
    // A book header waits in the split service's list.
    openBook(writeBook("locked.qdl", kLockedHeader, {makeEntry("A")}));
    click(prompt().Command2);
    openDialog().close();
    writeText(programFile("rec.qds"), std::string(32766, 'a'));
    main().openAction()->trigger();
    EXPECT_EQ(openDialog().List1->ListCount(), 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "Error");
}

} // namespace
