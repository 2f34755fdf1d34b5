#include "gui_fixture.hpp"

#include <QMenuBar>

using namespace zarnu;
using namespace zarnu::test;

namespace {

using MainWindow = GuiTest;

TEST_F(MainWindow, StartsMaximisedWithTheBookMenusOff)
{
    start();
    EXPECT_EQ(main().windowTitle(), QStringLiteral("Zarnu  -  Version1.0"));
    EXPECT_TRUE(main().isVisible());
    EXPECT_TRUE(main().windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(menusOff());
    EXPECT_TRUE(main().newAction()->isEnabled());
    EXPECT_TRUE(main().openAction()->isEnabled());
    EXPECT_TRUE(main().entAction()->isEnabled());
    EXPECT_TRUE(main().remAction()->isEnabled());
    EXPECT_TRUE(forms->hasForm1()) << "the marker is read through the New Phone Book dialog's holder";
    EXPECT_FALSE(newDialog().isVisible());
    EXPECT_FALSE(forms->hasForm2());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(MainWindow, MenuCaptionsAndNoShortcuts)
{
    start();
    const std::vector<std::pair<QAction*, QString>> expected{
        {main().fileMenu()->menuAction(), "&File"}, {main().newAction(), "&New Phone Book"},
        {main().openAction(), "&Open Phone Book"},  {main().saveAction(), "&Save Phone Book"},
        {main().closeAction(), "&Close Phone Book"}, {main().editMenu()->menuAction(), "&Edit"},
        {main().entAction(), "&Edit Entry"},         {main().remAction(), "&Remove Entry"},
    };
    for (const auto& [action, caption] : expected) {
        EXPECT_EQ(action->text(), caption);
        EXPECT_TRUE(action->shortcut().isEmpty()) << caption.toStdString();
    }
    const auto bar = main().menuBar()->actions();
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(bar[0], main().fileMenu()->menuAction());
    EXPECT_EQ(bar[1], main().editMenu()->menuAction());
}

TEST_F(MainWindow, ClosingEndsAtOnceWithoutAQuestion)
{
    start();
    const std::string path = writeBook("family.qdl", kPlainHeader);
    openBook(path);
    addEntry({"Bob"});
    ASSERT_TRUE(book().BookChanged);
    const std::string before = bytes(path);
    main().close();
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(bytes(path), before);
}

TEST_F(MainWindow, EditorIsAnMdiChildOfTheFixedSize)
{
    start();
    openBook(writeBook("family.qdl", kPlainHeader));
    ASSERT_TRUE(editor().isVisible());
    EXPECT_EQ(editor().mdiArea(), main().mdiArea());
    EXPECT_EQ(editor().content()->size(), QSize(twips(7200), twips(7245)));
    EXPECT_FALSE(editor().windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(editor().windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(editor().windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(editor().List1().widget()->geometry(), twipsRect(30, 120, 2955, 5715));
    for (int k = 1; k < 10; ++k) EXPECT_EQ(editor().List(k).widget(), nullptr) << "never shown: " << k;
}

TEST_F(MainWindow, DialogsStayUsableWhileTheMainWindowIsDisabled)
{
    start();
    main().newAction()->trigger();
    EXPECT_FALSE(main().isEnabled());
    EXPECT_TRUE(newDialog().isVisible());
    EXPECT_TRUE(newDialog().isEnabled()) << "not a child of the main window";
    EXPECT_TRUE(newDialog().Command2->isEnabled());
    click(newDialog().Command2);
    EXPECT_TRUE(main().isEnabled());
}

TEST_F(MainWindow, WindowsAreCreatedOnceAndAfreshAfterTheirCloseBox)
{
    start();
    main().openAction()->trigger();
    Form4* first = &openDialog();
    openDialog().Text1->setText("typed");
    click(openDialog().Command3); // Cancel only hides
    main().openAction()->trigger();
    EXPECT_EQ(&openDialog(), first);
    EXPECT_EQ(openDialog().Text1->text(), QStringLiteral("typed"));
    openDialog().close();
    EXPECT_FALSE(forms->hasForm4());
    main().openAction()->trigger();
    EXPECT_EQ(openDialog().Text1->text(), QString());
}

} // namespace
