#include "gui_fixture.hpp"

using namespace zarnu;
using namespace zarnu::test;

namespace {

// An editor on show for a book without entries, in Add New mode.
class Editor : public GuiTest {
protected:
    void SetUp() override
    {
        start();
        openBook(writeBook("family.qdl", kPlainHeader));
        ASSERT_TRUE(editor().isVisible());
    }
    void addNamed(std::initializer_list<const char*> names)
    {
        for (const char* n : names) addEntry({n, std::string(n) + "-home"});
    }
    std::string mode()
    {
        return editor().Frame1->title().toStdString() + "|" + editor().Command1->text().toStdString() + "|" +
               (editor().Command1->isEnabled() ? "on" : "off") + "|" + (editor().Command3->isEnabled() ? "on" : "off") +
               "|" + (editor().Field(0)->isEnabled() ? "fields on" : "fields off");
    }
    void clickFrame() { QTest::mouseClick(editor().Frame1, Qt::LeftButton, {}, QPoint(5, editor().Frame1->height() - 5)); }
};

TEST_F(Editor, StartsInAddNewMode)
{
    EXPECT_EQ(mode(), "Add New|< Add|on|on|fields on");
    EXPECT_EQ(editor().windowTitle(), QStringLiteral("Family Created By Ann"));
    EXPECT_TRUE(menusOn());
    EXPECT_FALSE(book().BookChanged);
}

TEST_F(Editor, AddWithAllFieldsEmpty)
{
    click(editor().Command1);
    EXPECT_EQ(column(0), std::vector<std::string>{""});
    for (int k = 1; k < 10; ++k) EXPECT_EQ(column(k), std::vector<std::string>{"(None Entered)"}) << k;
    EXPECT_EQ(editor().Field(0)->text(), QString());
    for (int k = 1; k < 10; ++k) EXPECT_EQ(editor().Field(k)->text(), QStringLiteral("(None Entered)"));
    EXPECT_EQ(editor().List1().ListIndex(), -1) << "the new row is not selected";
    EXPECT_EQ(mode(), "Add New|< Add|on|on|fields on");
    EXPECT_TRUE(book().BookChanged);
}

TEST_F(Editor, AddKeepsBlanksAndAddsTwice)
{
    addEntry({"  ", " "});
    click(editor().Command1);
    EXPECT_EQ(column(0), (std::vector<std::string>{"  ", "  "}));
    EXPECT_EQ(column(1), (std::vector<std::string>{" ", " "}));
}

TEST_F(Editor, SelectingARowShowsItInDisplayEntryMode)
{
    addNamed({"Ann", "Bob"});
    clickRow(editor().List1().widget(), 0);
    EXPECT_EQ(mode(), "Display Entry|< Add|off|off|fields off");
    EXPECT_EQ(fieldTexts()[0], "Ann");
    EXPECT_EQ(fieldTexts()[1], "Ann-home");
    for (int k = 1; k < 10; ++k) EXPECT_EQ(editor().List(k).ListIndex(), 0);
    EXPECT_TRUE(main().editMenuVisible());
}

TEST_F(Editor, FrameClickReturnsToAddNewOnlyFromDisplayEntry)
{
    addNamed({"Ann"});
    const auto fields = fieldTexts();
    clickFrame(); // in Add New mode: nothing
    EXPECT_EQ(fieldTexts(), fields);
    EXPECT_TRUE(main().editMenuVisible());

    clickRow(editor().List1().widget(), 0);
    clickFrame();
    EXPECT_EQ(mode(), "Add New|< Add|on|on|fields on");
    EXPECT_EQ(fieldTexts(), std::vector<std::string>(10));
    EXPECT_FALSE(main().editMenuVisible());
    EXPECT_EQ(editor().List1().ListIndex(), 0) << "the selection stays";

    clickRow(editor().List1().widget(), 0);
    main().entAction()->trigger();
    clickFrame(); // in editing mode: nothing
    EXPECT_EQ(mode(), "Display Entry|OK|on|off|fields on");
}

TEST_F(Editor, ClickOnADisabledFieldIsTheFramesClick)
{
    addNamed({"Ann"});
    clickRow(editor().List1().widget(), 0);
    QTest::mouseClick(editor().Field(3), Qt::LeftButton);
    EXPECT_EQ(editor().Frame1->title(), QStringLiteral("Add New"));
}

TEST_F(Editor, EditEntryThenOkReplacesInPlace)
{
    addNamed({"Ann", "Bob", "Cy"});
    book().BookChanged = false;
    clickRow(editor().List1().widget(), 1);
    main().entAction()->trigger();
    EXPECT_EQ(mode(), "Display Entry|OK|on|off|fields on");
    editor().Field(0)->setText("Bobby");
    editor().Field(1)->clear();
    click(editor().Command1);
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bobby", "Cy"}));
    EXPECT_EQ(column(1), (std::vector<std::string>{"Ann-home", "(None Entered)", "Cy-home"}));
    EXPECT_EQ(mode(), "Display Entry|< Add|off|off|fields off");
    EXPECT_EQ(editor().List1().ListIndex(), 1);
    EXPECT_EQ(fieldTexts()[0], "Bobby");
    EXPECT_TRUE(book().BookChanged);
}

TEST_F(Editor, ReplaceTheLastRowAndOkWithoutChange)
{
    addNamed({"Ann", "Bob"});
    clickRow(editor().List1().widget(), 1);
    main().entAction()->trigger();
    book().BookChanged = false;
    click(editor().Command1);
    EXPECT_TRUE(book().BookChanged) << "OK without any change still sets it";
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(editor().List1().ListIndex(), 1);
    editor().Field(0)->setText("x"); // disabled now, but set from code to be sure nothing leaks
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bob"}));
}

TEST_F(Editor, EmptiedNameInEditingModeIsStoredEmpty)
{
    addNamed({"Ann"});
    clickRow(editor().List1().widget(), 0);
    main().entAction()->trigger();
    for (int k = 0; k < 10; ++k) editor().Field(k)->clear();
    click(editor().Command1);
    EXPECT_EQ(column(0), std::vector<std::string>{""});
    for (int k = 1; k < 10; ++k) EXPECT_EQ(column(k), std::vector<std::string>{"(None Entered)"});
}

TEST_F(Editor, SelectingAnotherRowLeavesEditingModeButKeepsOk)
{
    addNamed({"Ann", "Bob"});
    clickRow(editor().List1().widget(), 0);
    main().entAction()->trigger();
    clickRow(editor().List1().widget(), 1);
    EXPECT_EQ(mode(), "Display Entry|OK|off|off|fields off");
    clickFrame();
    EXPECT_EQ(mode(), "Display Entry|OK|off|off|fields off");
    main().entAction()->trigger();
    editor().Field(0)->setText("Robert");
    click(editor().Command1);
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Robert"}));
}

TEST_F(Editor, EditEntryFromAddNewKeepsTheFrameCaption)
{
    main().entAction()->trigger();
    EXPECT_EQ(mode(), "Add New|OK|on|on|fields on");
}

TEST_F(Editor, RemoveShowsTheLastEntry)
{
    addNamed({"Ann", "Bob", "Cy"});
    book().BookChanged = false;
    clickRow(editor().List1().widget(), 1);
    main().remAction()->trigger();
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Cy"}));
    for (int k = 1; k < 10; ++k) EXPECT_EQ(column(k).size(), 2u);
    EXPECT_EQ(editor().List1().ListIndex(), 1);
    EXPECT_EQ(fieldTexts()[0], "Cy");
    EXPECT_TRUE(book().BookChanged);
}

TEST_F(Editor, RemoveTheOnlyEntry)
{
    addNamed({"Ann"});
    clickRow(editor().List1().widget(), 0);
    main().remAction()->trigger();
    for (int k = 0; k < 10; ++k) EXPECT_EQ(editor().List(k).ListCount(), 0);
    EXPECT_EQ(mode(), "Display Entry|< Add|off|off|fields off");
    EXPECT_EQ(fieldTexts(), std::vector<std::string>(10));
    EXPECT_TRUE(main().editMenuVisible());
}

TEST_F(Editor, RemoveOrReplaceWithNoRowSelectedDoesNothing)
{
    addNamed({"Ann", "Bob"});
    book().BookChanged = false;
    main().remAction()->trigger(); // the Edit menu is visible after showing a book
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bob"}));
    main().entAction()->trigger();
    click(editor().Command1);
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bob"}));
    for (int k = 1; k < 10; ++k) EXPECT_EQ(column(k).size(), 2u);
    EXPECT_FALSE(book().BookChanged);
}

TEST_F(Editor, FieldsRefuseTheSeparatorAndUnstorableCharacters)
{
    QLineEdit* name = editor().Field(0);
    name->setFocus();
    QTest::keyClicks(name, "Ann~Lee");
    EXPECT_EQ(name->text(), QStringLiteral("AnnLee"));
    name->clear();
    name->insert(QStringLiteral("Жу~к ok €"));
    EXPECT_EQ(name->text(), QStringLiteral(" ok €"));
    name->insert(QString(QChar(0xFF))); // its code leaves no room for the shift
    EXPECT_EQ(name->text(), QStringLiteral(" ok €"));
}

TEST_F(Editor, FocusOrder)
{
    std::vector<QWidget*> expected{editor().List1().widget()};
    for (int k = 0; k < 10; ++k) expected.push_back(editor().Field(k));
    for (QWidget* b : {editor().Command1, editor().Command2, editor().Command3, editor().Command4, editor().Command5})
        expected.push_back(b);
    std::vector<QWidget*> chain;
    QWidget* w = expected.front();
    do {
        if (w->focusPolicy() & Qt::TabFocus) chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != expected.front() && chain.size() < 50);
    chain.resize(std::min(chain.size(), expected.size()));
    EXPECT_EQ(chain, expected);
}

TEST_F(Editor, SetListIndexRaisesClickOnlyOnChange)
{
    addNamed({"Ann", "Bob"});
    int clicks = 0;
    editor().List1().Click = [&] { ++clicks; };
    editor().List1().SetListIndex(1);
    editor().List1().SetListIndex(1);
    editor().List1().SetListIndex(-1);
    EXPECT_EQ(clicks, 2);
    EXPECT_THROW(editor().List1().SetListIndex(2), std::out_of_range);
    editor().List1().RemoveItem(0);
    editor().List1().Clear();
    EXPECT_EQ(clicks, 2) << "removing rows raises no Click";
}

} // namespace
