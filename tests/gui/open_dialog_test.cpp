/*
 * Drives the Open dialog through its widgets and checks its size, its recent list, the rec.qds
 * file behind that list and the books it opens or refuses. A test seeds rec.qds or queues answers
 * for the file picker in dialogs.opens, triggers "open", clicks, and then reads the widgets, the
 * file and messages.shown. The file holds name and path pairs joined by "~", and the list shows
 * the names. Seeding has to come before the trigger, because the rows are filled when the dialog
 * opens.
 */
#include "gui_fixture.hpp"

#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace zarnu;
using namespace zarnu::test;

namespace {

class OpenDialog : public GuiTest {
protected:
    void SetUp() override { start(); }
    // Takes the list as plain text: "a.qdl~/x/a.qdl" is one pair and gives one row, a.qdl.
    void writeRecent(const std::string& plain) { writeText(programFile("rec.qds"), plain); }
    // Collects the names in row order. The rows do not show their paths, so tests check a path
    // through Text1 after OK.
    std::vector<std::string> recentNames()
    {
        std::vector<std::string> out;
        for (int i = 0; i < recentList()->count(); ++i) out.push_back(recentList()->text(i).toStdString());
        return out;
    }
};

TEST_F(OpenDialog, FirstShowWithoutRecentFile)
{
    action("open")->trigger();
    EXPECT_TRUE(openDialog().isVisible());
    EXPECT_EQ(openDialog().windowTitle(), QStringLiteral("Open..."));
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(tabs()->tabText(0), QStringLiteral("&Browse"));
    EXPECT_EQ(tabs()->tabText(1), QStringLiteral("&Recent"));
    // The dialog is 500 twips taller than its tabs on both pages: 1835 - 1335 here, 3800 - 3300 on
    // Recent.
    EXPECT_EQ(openDialog().outerHeight(), twips(1835));
    EXPECT_EQ(tabs()->height(), twips(1335));
    EXPECT_EQ(recentList()->count(), 0);
    EXPECT_TRUE(main().isEnabled());
    // A missing rec.qds counts as an empty list, not as an error worth a message.
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OpenDialog, HeightsFollowTheTab)
{
    action("open")->trigger();
    // The way to Recent is a real mouse click and the way back a call, so the height has to follow
    // the tab index however it changes.
    QTest::mouseClick(tabs()->tabBar(), Qt::LeftButton, {},
                      tabs()->tabBar()->tabRect(1).center());
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_EQ(openDialog().outerHeight(), twips(3800));
    EXPECT_EQ(tabs()->height(), twips(3300));
    tabs()->setCurrentIndex(0);
    EXPECT_EQ(openDialog().outerHeight(), twips(1835));
}

// Every control of both tabs lies whole on its page, in the styles the
// program is drawn in (Windows' own, and Fusion elsewhere), whatever height
// each gives the tabs: the Windows style's taller tabs pushed the buttons
// under the page's bottom edge.
TEST_F(OpenDialog, EveryControlLiesWholeOnItsPageInEveryStyle)
{
    // The style belongs to the whole application, so it is put back at the end; otherwise later
    // tests in this process would run in the last one tried.
    const QString was = QApplication::style()->name();
    for (const char* name : {"Windows", "Fusion"}) {
        // The factory returns null for a style this Qt does not have, so such a style is skipped.
        if (!QStyleFactory::keys().contains(QString::fromLatin1(name), Qt::CaseInsensitive)) continue;
        QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(name)));
        for (int tab : {0, 1}) {
            action("open")->trigger();
            tabs()->setCurrentIndex(tab);
            QWidget* page = tabs()->widget(tab);
            // Only direct children have a geometry in the page's own coordinates; a deeper widget,
            // such as a list's viewport, is placed relative to its parent and cannot be compared
            // with the page.
            for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                EXPECT_TRUE(page->rect().contains(control->geometry()))
                    << name << " tab " << tab << ": " << control->objectName().toStdString() << " at "
                    << control->geometry().y() << "+" << control->height() << " on a page " << page->height()
                    << " high";
            }
            // Hiding the dialog makes the next turn's trigger show it afresh, under the style and
            // tab then being tried.
            openDialog().hide();
        }
    }
    QApplication::setStyle(QStyleFactory::create(was));
}

TEST_F(OpenDialog, FirstBrowseCreatesOneCipheredPair)
{
    action("open")->trigger();
    const std::string path = folder.file("family.qdl");
    // Each Browse uses up one queued answer, so the list is filled again before the second click
    // below.
    dialogs.opens = {path};
    click(button(openDialog(), "Command2"));
    EXPECT_EQ(dialogs.filters.back(), "Phone Books (.qdl)|*.qdl");
    EXPECT_EQ(lineEdit(openDialog(), "Text1")->text().toStdString(), path);
    EXPECT_EQ(readPlain(programFile("rec.qds")), "family.qdl~" + path);
    EXPECT_NE(readRaw(programFile("rec.qds")), "family.qdl~" + path) << "stored ciphered";
    EXPECT_EQ(recentList()->count(), 0) << "Browse adds nothing while the dialog lives";
    EXPECT_FALSE(owner->hasEditor()) << "and opens nothing";

    dialogs.opens = {path};
    click(button(openDialog(), "Command2"));
    // Browsing to the same book twice appends a second pair: four elements, no merging of
    // duplicates.
    EXPECT_EQ(readPlain(programFile("rec.qds")), "family.qdl~" + path + "~family.qdl~" + path);
    // The dialog must be closed and opened again before the two recorded pairs turn up as rows.
    openDialog().close();
    action("open")->trigger();
    EXPECT_EQ(recentNames(), (std::vector<std::string>{"family.qdl", "family.qdl"}));
}

TEST_F(OpenDialog, ThreeElementsGiveOneRow)
{
    // Elements are taken in twos, so "orphan", a name with no path after it, gives no row.
    writeRecent("a.qdl~/x/a.qdl~orphan");
    action("open")->trigger();
    EXPECT_EQ(recentNames(), std::vector<std::string>{"a.qdl"});
    recentList()->setCurrentRow(0);
    click(button(openDialog(), "Command6"));
    EXPECT_EQ(lineEdit(openDialog(), "Text1")->text(), QStringLiteral("/x/a.qdl")) << "the row's path";
}

TEST_F(OpenDialog, CancelledBrowseChangesNothing)
{
    writeRecent("a.qdl~/x/a.qdl");
    action("open")->trigger();
    lineEdit(openDialog(), "Text1")->setText("typed");
    const std::string before = bytes(programFile("rec.qds"));
    click(button(openDialog(), "Command2"));
    EXPECT_EQ(lineEdit(openDialog(), "Text1")->text(), QStringLiteral("typed"));
    EXPECT_EQ(bytes(programFile("rec.qds")), before);
}

TEST_F(OpenDialog, ClearList)
{
    writeRecent("a.qdl~/x/a.qdl");
    action("open")->trigger();
    click(button(openDialog(), "Command5"));
    EXPECT_EQ(readRaw(programFile("rec.qds")), "");
    EXPECT_EQ(recentList()->count(), 0);
    // The test never selects Recent itself; clearing the list ends with that tab on show at its
    // full height.
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_EQ(openDialog().outerHeight(), twips(3800));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OpenDialog, OkOnRecentOpensTheSelectedPath)
{
    const std::string path = writeBook("family.qdl", kPlainHeader, {makeEntry("A")});
    // Row i stands for elements 2i and 2i + 1, so row 1 is elements 2 and 3. Row 0 leads to a path
    // with no book, so opening the wrong row would show.
    writeRecent("other.qdl~/nowhere/other.qdl~family.qdl~" + path);
    action("open")->trigger();
    tabs()->setCurrentIndex(1);
    click(button(openDialog(), "Command6")); // no row selected: nothing
    EXPECT_FALSE(owner->hasEditor());
    clickRow(recentList(), 1);
    click(button(openDialog(), "Command6"));
    EXPECT_EQ(lineEdit(openDialog(), "Text1")->text().toStdString(), path);
    EXPECT_EQ(column(0), std::vector<std::string>{"A"});
    EXPECT_TRUE(openDialog().isVisible()) << "the dialog stays on show";
    EXPECT_EQ(tabs()->currentIndex(), 1);
}

TEST_F(OpenDialog, DoubleClickNeedsARowWithAName)
{
    const std::string path = writeBook("family.qdl", kPlainHeader, {makeEntry("A")});
    // The leading "~" makes the first element empty: row 0 has no name but a path that does open.
    // Only the missing name can therefore stop the double click on it.
    writeRecent("~" + path + "~family.qdl~" + path);
    action("open")->trigger();
    tabs()->setCurrentIndex(1);
    // Two pixels in from the bottom right corner lies below both rows, so the double click hits
    // empty space.
    QTest::mouseDClick(recentList()->viewport(), Qt::LeftButton, {}, recentList()->viewport()->rect().bottomRight() - QPoint(2, 2));
    EXPECT_EQ(recentList()->currentRow(), -1);
    EXPECT_FALSE(owner->hasEditor()) << "no row selected";
    recentList()->setCurrentRow(0); // empty name
    QTest::mouseDClick(recentList()->viewport(), Qt::LeftButton, {},
                       row_rect(recentList(), 0).center());
    EXPECT_FALSE(owner->hasEditor());
    click(button(openDialog(), "Command6")); // OK still opens a row with an empty name
    EXPECT_TRUE(owner->hasEditor());
    // The editor is dismissed first, so that the one seen at the end comes from the double click
    // and not from the OK before it.
    click(editorButton("Command4"));
    clickRow(recentList(), 1);
    QTest::mouseDClick(recentList()->viewport(), Qt::LeftButton, {},
                       row_rect(recentList(), 1).center());
    EXPECT_TRUE(editor().isVisible());
}

TEST_F(OpenDialog, CancelKeepsTabAndRows)
{
    writeRecent("a.qdl~/x/a.qdl");
    action("open")->trigger();
    tabs()->setCurrentIndex(1);
    click(button(openDialog(), "Command4"));
    EXPECT_FALSE(openDialog().isVisible());
    action("open")->trigger();
    EXPECT_EQ(tabs()->currentIndex(), 1);
    // Still one row: showing the dialog again must not add the file's rows to those already there.
    EXPECT_EQ(recentNames(), std::vector<std::string>{"a.qdl"});
}

TEST_F(OpenDialog, NamesWithTheSeparatorAreNotRecorded)
{
    action("open")->trigger();
    // Recorded as a pair, "a~b.qdl" in a folder /f would split into a, b.qdl, /f/a and b.qdl, two
    // false rows. The Cyrillic name has no "~" but is left out as well.
    dialogs.opens = {folder.file("a~b.qdl"), folder.file("Жук.qdl")};
    click(button(openDialog(), "Command2"));
    click(button(openDialog(), "Command2"));
    EXPECT_FALSE(std::filesystem::exists(programFile("rec.qds")));
    EXPECT_EQ(lineEdit(openDialog(), "Text1")->text().toStdString(), folder.file("Жук.qdl")) << "the path is still taken";
}

TEST_F(OpenDialog, LongListDropsTheOldestPairs)
{
    const std::string longPath = "/n/" + std::string(200, 'x') + ".qdl";
    // substr(3) cuts "/n/" from the path and leaves the name. The pair is 1 + 204 + 1 + 207 = 413
    // characters.
    const std::string longPair = "~" + longPath.substr(3) + "~" + longPath;
    std::vector<std::string> pairs;
    std::string text;
    for (int i = 0;; ++i) {
        const std::string name = "book" + std::to_string(i) + ".qdl";
        const std::string next = (text.empty() ? "" : "~") + name + "~/some/folder/" + name;
        // Stops at the first pair that would leave no room for longPair, so the first Browse below
        // just fits and drops nothing.
        if (!fits_split_limit(text + next + longPair)) break;
        text += next;
        pairs.push_back(name);
        pairs.push_back("/some/folder/" + name);
    }
    writeRecent(text); // just below the limit
    action("open")->trigger();
    dialogs.opens = {longPath};
    click(button(openDialog(), "Command2"));
    EXPECT_EQ(split_fields(readPlain(programFile("rec.qds")))->front(), pairs.front()) << "still room";
    // This pair takes 1 + 209 + 1 + 212 = 423 characters, while the room left is less than one of
    // the short pairs, so old pairs have to go.
    dialogs.opens = {"/n/newer.qdl" + std::string(200, 'y')};
    click(button(openDialog(), "Command2"));
    const std::string stored = readPlain(programFile("rec.qds"));
    EXPECT_TRUE(fits_split_limit(stored));
    const auto elements = split_fields(stored);
    ASSERT_TRUE(elements);
    EXPECT_EQ(elements->back(), "/n/newer.qdl" + std::string(200, 'y'));
    EXPECT_NE(elements->front(), pairs.front()) << "the oldest pair went";
    // Pairs are dropped whole; losing a single element would turn each later path into a name.
    EXPECT_EQ(elements->size() % 2, 0u);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(OpenDialog, FailedRecentSplitDoesNotShowAnotherFilesElements)
{
    // A book header waits in the split service's list.
    openBook(writeBook("locked.qdl", kLockedHeader, {makeEntry("A")}));
    // Cancels the password prompt, so the book is given up while its header was the last thing
    // split.
    click(button(prompt(), "Command2"));
    openDialog().close();
    // One field of 32766 characters is too long to split. The list must then stay empty and not
    // show the header's fields as rows.
    writeText(programFile("rec.qds"), std::string(32766, 'a'));
    action("open")->trigger();
    EXPECT_EQ(recentList()->count(), 0);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].title, "Error");
}

// An entry file given as a book is refused as one, whatever its fields: read
// as a book, its mobile number would be the password asked for.
TEST_F(OpenDialog, AnEntryFileIsRefusedAsOne)
{
    Entry full = makeEntry("Bob");
    // Index 2 is the mobile number in an entry and the password in a book header.
    full.fields[2] = "07700 900123";
    Entry noNotes = full;
    // The second entry differs only in an empty field 9, so the refusal cannot depend on that
    // field having text.
    noNotes.fields[9].clear();
    for (const Entry& e : {full, noNotes}) {
        messages.shown.clear();
        const std::string path = folder.file("bob.qdn");
        writeText(path, entry_text(e));
        openBook(path);
        ASSERT_EQ(messages.shown.size(), 1U);
        // rfind with position 0 looks at the start only, so this asks whether the message begins
        // with the text.
        EXPECT_EQ(messages.shown[0].text.rfind("The file \"" + path + "\" cannot be opened as a phone book.", 0), 0U);
        EXPECT_NE(messages.shown[0].text.find("It is an entry file"), std::string::npos) << messages.shown[0].text;
        EXPECT_FALSE(prompt().isVisible()) << "no password is asked for an entry file";
        // hasEditor() is asked first, so editor() is reached only when there is one.
        EXPECT_FALSE(owner->hasEditor() && editor().isVisible());
    }
}

#ifndef _WIN32
// A FIFO given as a book is refused at once with the reason, as a folder and a
// device are; opening it would wait for a writer that never comes.
TEST_F(OpenDialog, APipeADeviceOrAFolderIsRefusedAtOnce)
{
    const std::string fifo = folder.file("fifo.qdl");
    // Mode 0600 lets the owner read and write, so the refusal comes from the kind of file and not
    // from its permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = folder.file("folder.qdl");
    std::filesystem::create_directory(dir);
    // /dev/zero has no end, so reading it as a book would not stop by itself.
    for (const auto& [path, why] : std::vector<std::pair<std::string, std::string>>{
             {fifo, "a device, a pipe or a socket"}, {"/dev/zero", "a device, a pipe or a socket"}, {dir, "a folder"}}) {
        messages.shown.clear();
        openBook(path);
        ASSERT_EQ(messages.shown.size(), 1U) << path;
        EXPECT_EQ(messages.shown[0].text.rfind("The file \"" + path + "\" cannot be opened as a phone book.", 0), 0U)
            << messages.shown[0].text;
        EXPECT_NE(messages.shown[0].text.find(why), std::string::npos) << messages.shown[0].text;
        EXPECT_FALSE(owner->hasEditor() && editor().isVisible());
    }
}
#endif

} // namespace
