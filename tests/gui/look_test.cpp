/*
 * Drives the real windows through their look and keyboard behaviour, and checks a few free
 * functions for dates, fonts and message boxes without any window. The window tests share one
 * path: the fixture starts the program, scripted answers go into dialogs, messages or services, an
 * action or click makes the program ask for them, and the test then reads widgets, the session
 * header or the written files. A scripted answer has to be in place before the click that asks for
 * it. Parameterised suites run one body over locales or windows, with the parameter's text as the
 * test name.
 */
#include "gui_fixture.hpp"

#include <QFontDatabase>
#include <QGroupBox>
#include <QMenu>
#include <QDialog>
#include <QDialogButtonBox>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QWindow>

#include "controls/date_time.hpp"
#include "controls/message_box.hpp"
#include "../support/parsed_book.hpp"

using namespace zarnu;
using namespace zarnu::test;

namespace {

// The header's date and time in any locale: the locale's own short date and
// long time when a book can store them, never a time zone, and a form that
// a book can store otherwise.
struct LocaleCase {
    // Parsed by QLocale and reused as the suffix of the test name, so it may hold just letters,
    // digits and underscores, and no two cases may share it.
    const char* locale;
    // Compared byte for byte with what header_date_time returns, so separators and leading zeros
    // count.
    const char* date;
    const char* time;
};

// Needs no GuiTest base, because the rule under test is a plain function of a locale and a moment.
class HeaderDateTime : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(HeaderDateTime, IsStorableAndHasNoTimeZone)
{
    // Day 22 cannot be taken for a month, and hour 13 tells a 12-hour form (1:36:20 PM) from a
    // 24-hour one (13:36:20). The UTC spec gives a leftover time zone part a known text, "UTC",
    // which the last check looks for.
    const QDateTime when(QDate(2026, 12, 22), QTime(13, 36, 20), Qt::UTC);
    const auto [date, time] = header_date_time(QLocale(QString::fromLatin1(GetParam().locale)), when);
    EXPECT_EQ(date, GetParam().date);
    EXPECT_EQ(time, GetParam().time);
    EXPECT_TRUE(is_storable_field(date) && is_storable_field(time));
    EXPECT_EQ(time.find("UTC"), std::string::npos);
}

// Where a locale's own text cannot be stored, the expected value is the replacement form. Date and
// time are replaced separately: el_GR keeps its date, while its time takes an ASCII PM.
INSTANTIATE_TEST_SUITE_P(Locales, HeaderDateTime, ::testing::Values(
    LocaleCase{"en_US", "12/22/26", "1:36:20 PM"},
    LocaleCase{"en_GB", "22/12/2026", "13:36:20"},
    LocaleCase{"de_DE", "22.12.26", "13:36:20"},
    LocaleCase{"fr_FR", "22/12/2026", "13:36:20"},
    LocaleCase{"ru_RU", "22.12.2026", "13:36:20"},
    LocaleCase{"el_GR", "22/12/26", "1:36:20 PM"},     // the C locale's PM for "Μ.Μ."
    LocaleCase{"ja_JP", "2026/12/22", "13:36:20"},     // 時分秒 cannot be stored
    LocaleCase{"zh_CN", "2026/12/22", "13:36:20"},
    LocaleCase{"ar_EG", "22/12/2026", "1:36:20 PM"},   // ASCII digits; the date's direction marks cannot be stored
    LocaleCase{"hi_IN", "22/12/26", "1:36:20 PM"},
    LocaleCase{"fa_IR", "2026/12/22", "13:36:20"},
    LocaleCase{"ko_KR", "26. 12. 22.", "13:36:20"}),
    [](const auto& info) { return std::string(info.param.locale); });

#ifdef ZARNU_BOOK_EXE
// zarnu-book dates a new book as the window program does, in any locale: a
// book it makes in the locale holds the texts the program's rule gives for
// that locale at the moment it ran.
class SameDateRule : public ::testing::TestWithParam<const char*> {};

// The tool reads its own clock in another process, so the exact second is unknown here. The run is
// bracketed by two clock readings, and the tool's pair must match what the rule gives for some
// second between them.
TEST_P(SameDateRule, InTheToolAndTheProgram)
{
    TempDir dir;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(dir.file("c.csv")) << "Name\r\nAnn\r\n";
    const QString name = QString::fromLatin1(GetParam());
    const QDateTime before = QDateTime::currentDateTime();
    // The locale is set in the command's own environment, so this process keeps its locale. The
    // single quotes keep paths with spaces whole, and the tool's error output is dropped, so a
    // failure shows the command instead.
    const std::string command = std::string("LC_ALL=") + GetParam() + ".UTF-8 LANG= '" ZARNU_BOOK_EXE "' import '" +
                                dir.file("c.csv") + "' -o '" + dir.file("b.qdl") + "' --name N --user U 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const QDateTime after = QDateTime::currentDateTime();
    const auto book = zarnu::test::parsed_book(GuiTest::readPlain(dir.file("b.qdl")));
    ASSERT_TRUE(book);
    std::vector<std::pair<std::string, std::string>> program;
    // Starting at a whole second keeps the steps from jumping over one. With before at
    // 10:00:00.900 and after at 10:00:01.100, unrounded steps would be 00.900 and 01.900, and
    // second 01 would be missed; rounded down they are 00.000 and 01.000, so both are tried.
    for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1))
        program.push_back(header_date_time(QLocale(name), t));
    const std::pair<std::string, std::string> tool{book->header.DateCreated, book->header.TimeCreated};
    // Date and time are looked up as one pair, so a date from one second cannot be matched with a
    // time from another. At midnight that matters, since both parts change together.
    EXPECT_NE(std::find(program.begin(), program.end(), tool), program.end())
        << GetParam() << ": the tool wrote " << tool.first << " " << tool.second << ", the program "
        << program.front().first << " " << program.front().second;
}

INSTANTIATE_TEST_SUITE_P(Locales, SameDateRule, ::testing::Values("en_US", "de_DE", "ja_JP", "el_GR", "ar_EG"),
                         [](const auto& info) { return std::string(info.param); });
#endif

// A run of t goes together with what sets it off: the space before it, the space after it when it
// leads, or the brackets around it. In the last case the t of 'at' is inside quotes, so it is
// literal text and not a zone.
TEST(TimeZoneParts, AreRemovedFromFormats)
{
    EXPECT_EQ(without_time_zone(QStringLiteral("h:mm:ss AP t")), QStringLiteral("h:mm:ss AP"));
    EXPECT_EQ(without_time_zone(QStringLiteral("t HH:mm:ss")), QStringLiteral("HH:mm:ss"));
    EXPECT_EQ(without_time_zone(QStringLiteral("H:mm:ss (tttt)")), QStringLiteral("H:mm:ss"));
    EXPECT_EQ(without_time_zone(QStringLiteral("HH 'at' mm")), QStringLiteral("HH 'at' mm")) << "quoted text stays";
}

// The whole job in locales whose own texts a book cannot store: create a
// locked book, add entries, save, close, reopen with a wrong and then the
// right password.
class WholeJob : public GuiTest, public ::testing::WithParamInterface<const char*> {};

// Joins the steps that could each fail on an unstorable text: the header made at creation, the
// save, and the parse on reopening with a password.
TEST_P(WholeJob, WorksInTheLocale)
{
    const QLocale locale(QString::fromLatin1(GetParam()));
    // The lambda holds its own copy of the locale and reads the clock at the time of the call, so
    // each header gets the moment it is made.
    services.now = [locale] { return header_date_time(locale, QDateTime::currentDateTime()); };
    start();
    action("new")->trigger();
    lineEdit(newDialog(), "Text3")->setText(QStringLiteral("pw"));
    const std::string path = folder.file("job.qdl");
    dialogs.saves = {path};
    click(button(newDialog(), "Command1"));
    // Stops here if creating the book raised a message, because the remaining steps need an open
    // book. The text in shown[0] is read just when the list is not empty.
    ASSERT_TRUE(messages.shown.empty()) << messages.shown[0].text;
    addEntry({"Ann", "1"});
    addEntry({"Bob", "2"});
    action("save")->trigger();
    // Close asks even straight after the save, as the list of messages at the end shows. Answering
    // No loses nothing, since both entries are already in the file.
    messages.answers = {MsgAnswer::No};
    action("close")->trigger();

    openBook(path);
    lineEdit(prompt(), "Text1")->setText(QStringLiteral("wrong"));
    click(button(prompt(), "Command1"));
    // The wrong password leaves the prompt in use, so the second try goes into the same box
    // without opening the book again.
    lineEdit(prompt(), "Text1")->setText(QStringLiteral("pw"));
    click(button(prompt(), "Command1"));
    EXPECT_EQ(column(0), (std::vector<std::string>{"Ann", "Bob"}));
    // This header comes from the reopened file, so the checks cover what was stored and read back,
    // not just what was made in memory.
    const BookHeader& h = session().header();
    EXPECT_TRUE(is_storable_field(h.DateCreated) && is_storable_field(h.TimeCreated));
    EXPECT_EQ(h.TimeCreated.find("UTC"), std::string::npos);
    // The full list is compared, so an extra message anywhere in the job fails the test as well as
    // a missing one.
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"Do you want to save the changes you have made to your phone book?",
                                                          "That Password is Incorrect"}));
}

INSTANTIATE_TEST_SUITE_P(Locales, WholeJob, ::testing::Values("el_GR", "ja_JP", "ar_EG", "de_DE"),
                         [](const auto& info) { return std::string(info.param); });

using Look = GuiTest;

// The history file holds names joined by ~. With a history present the box could start on Ann, but
// it shows the default text, and that text is treated as a name: it goes into the header and is
// appended to the file.
TEST_F(Look, TheUserNameBoxStartsWithNameEvenWithAHistory)
{
    writeText(programFile("na.qds"), "Ann~Bob", false);
    start();
    action("new")->trigger();
    EXPECT_EQ(userBox()->currentText(), QStringLiteral("Name:"));
    dialogs.saves = {folder.file("a.qdl")};
    click(button(newDialog(), "Command1"));
    EXPECT_EQ(session().header().UserName, "Name:");
    EXPECT_EQ(readRaw(programFile("na.qds")), "Ann~Bob~Name:");
}

// Typing a name that is in the list differs from picking it there. The test types an existing name
// and then the clearing item's own text, ending with Return and Tab, and reads the history file
// after each.
TEST_F(Look, EnterOrTabInTheUserNameBoxIsNoChoice)
{
    writeText(programFile("na.qds"), "Ann~Bob", false);
    start();
    action("new")->trigger();
    // The click lands on the inner line edit, yet focus is expected on the combo box, so the typed
    // keys below pass through the box's own key handling.
    clickInto(userBox()->lineEdit());
    EXPECT_EQ(QApplication::focusWidget(), userBox()) << "the keys go to the box, which hands them on";
    selectAllKeys();
    typeKeys(QStringLiteral("Ann"));
    pressKey(Qt::Key_Return);
    dialogs.saves = {folder.file("a.qdl")};
    click(button(newDialog(), "Command1"));
    // Typed text is not matched against the list, so Ann now stands in the file twice.
    EXPECT_EQ(readRaw(programFile("na.qds")), "Ann~Bob~Ann") << "typed, so appended";

    action("new")->trigger();
    clickInto(userBox()->lineEdit());
    selectAllKeys();
    typeKeys(QStringLiteral("-Clear List-"));
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(readRaw(programFile("na.qds")), "Ann~Bob~Ann") << "typing the item's text does not clear the history";
    EXPECT_EQ(userBox()->count(), 3);
}

// The counterpart of typing: a name picked in the popup is already in the history, so creating the
// book leaves the file as it was.
TEST_F(Look, ChoosingFromTheDropDownListIsAChoice)
{
    writeText(programFile("na.qds"), "Ann~Bob", false);
    start();
    action("new")->trigger();
    userBox()->showPopup();
    QAbstractItemView* view = userBox()->view();
    ASSERT_TRUE(view->isVisible());
    // Row 1 is Bob, since rows count from 0 and Ann is first. The click goes to the viewport
    // because that is the widget of an item view that receives mouse events.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
    EXPECT_EQ(userBox()->currentText(), QStringLiteral("Bob"));
    dialogs.saves = {folder.file("a.qdl")};
    click(button(newDialog(), "Command1"));
    EXPECT_EQ(readRaw(programFile("na.qds")), "Ann~Bob") << "chosen, so not appended";
}

// A transient dialog stays above the main window without being its Qt child. The New Phone Book
// dialog is checked too although this test does not open it, so its native window must exist
// before it is shown.
TEST_F(Look, DialogsAreTransientForTheMainWindow)
{
    start();
    action("open")->trigger();
    openBook(writeBook("locked.qdl", kLockedHeader));
    // windowHandle() is null until a native window exists, so it is checked before the comparison;
    // otherwise a dialog with no transient parent would compare equal to it.
    QWindow* mainWindow = main().windowHandle();
    ASSERT_NE(mainWindow, nullptr);
    for (QWidget* dialog : {static_cast<QWidget*>(&openDialog()), static_cast<QWidget*>(&prompt()),
                            static_cast<QWidget*>(&newDialog())}) {
        ASSERT_NE(dialog->windowHandle(), nullptr) << dialog->objectName().toStdString();
        EXPECT_EQ(dialog->windowHandle()->transientParent(), mainWindow) << dialog->objectName().toStdString();
        // X11 window managers are told (WM_TRANSIENT_FOR) only for dialog windows.
        EXPECT_EQ(dialog->windowType(), Qt::Dialog) << dialog->objectName().toStdString();
        // Qt disables child widgets along with their parent, and the main window is disabled while
        // a dialog is up. With a parent the dialog would be disabled too.
        EXPECT_EQ(dialog->parentWidget(), nullptr) << "no Qt parent, so never disabled with the main window";
    }
    EXPECT_TRUE(prompt().isEnabled());
}

// grab() renders the widget without the window manager's frame, so an edge found in the image must
// be painted by the prompt itself.
TEST_F(Look, ThePromptHasAnEdgeOfItsOwn)
{
    start();
    openBook(writeBook("locked.qdl", kLockedHeader));
    const QImage image = prompt().grab().toImage();
    // Column 0 at mid-height is the left edge, and column 4 on the same row is past the border.
    // The bottom right corner must have the edge's colour, which shows that the line is not on the
    // left side alone.
    const QColor edge = image.pixelColor(0, image.height() / 2);
    const QColor inside = image.pixelColor(4, image.height() / 2);
    EXPECT_NE(edge, inside);
    EXPECT_LT(edge.lightness(), inside.lightness()) << "darker than the face";
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), edge);
}

// Every caption of every window fits its control at the form font.
void expectCaptionsFit(QWidget& window)
{
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) && !label->parentWidget()) continue;
        const QFontMetrics m(label->font());
        const QString text = label->text();
        SCOPED_TRACE(label->objectName().toStdString());
        // A wrapped label can take more lines, so its limit is the height it needs at its width.
        // An unwrapped one has a single line, so its limit is the width.
        if (label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->contentsRect().width()), label->height()) << text.toStdString();
        } else {
            EXPECT_LE(m.horizontalAdvance(text), label->contentsRect().width()) << text.toStdString();
        }
    }
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        // The style decides how much of a button is left for text after borders and margins, so it
        // is asked with an option filled from this button; the full button width would let a
        // clipped caption pass.
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // The & marks the access key and is not drawn, so "&Edit" is measured as "Edit".
        const QString text = QString(button->text()).remove(u'&');
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(text), room.width()) << text.toStdString();
    }
    for (QGroupBox* box : window.findChildren<QGroupBox*>())
        EXPECT_LT(QFontMetrics(box->font()).horizontalAdvance(box->title()), box->width() / 2) << box->title().toStdString();
    for (QTabBar* bar : window.findChildren<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i)
            EXPECT_LE(QFontMetrics(bar->font()).horizontalAdvance(bar->tabText(i).remove(u'&')), bar->tabRect(i).width())
                << bar->tabText(i).toStdString();
}

// A locked book brings up the prompt, so all three dialogs can be measured before the password is
// given. The editor follows once the book is open.
TEST_F(Look, EveryCaptionFitsItsControl)
{
    start();
    openBook(writeBook("locked.qdl", kLockedHeader, {makeEntry("A")}));
    for (QWidget* w : {static_cast<QWidget*>(&newDialog()), static_cast<QWidget*>(&prompt()),
                       static_cast<QWidget*>(&openDialog())}) {
        SCOPED_TRACE(w->objectName().toStdString());
        expectCaptionsFit(*w);
    }
    // The password is taken from the same header the book was written with, so the prompt accepts
    // it and the editor appears.
    lineEdit(prompt(), "Text1")->setText(QString::fromStdString(kLockedHeader.Password));
    click(button(prompt(), "Command1"));
    SCOPED_TRACE("Form2");
    expectCaptionsFit(editor());
    for (QGroupBox* f : editor().findChildren<QGroupBox*>()) {
        f->setTitle(QStringLiteral("Display Entry"));
        expectCaptionsFit(*f);
    }
}

// build() makes the box without showing it, so its labels can be measured with no user to close
// it.
TEST(MessageBoxLook, LinesAreNeverWrapped)
{
    const std::string info = "Phone Book Name: Family      User Name: Ann      Date Created: 22/12/2026      "
                             "Time Created: 1:36:20 PM";
    const auto box = QtMessageBox::build({info, kAppTitle, MsgIcon::Information, MsgButtons::Ok});
    // The box is not shown, so no layout pass has sized it yet. Without this call the label's
    // width below would not reflect the text.
    box->adjustSize();
    auto* text = box->findChild<QLabel*>(QStringLiteral("text"));
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->wordWrap());
    // With no wrapping, the height hint equals one font line, and the width must then hold the
    // whole text.
    EXPECT_EQ(text->sizeHint().height(), QFontMetrics(text->font()).height()) << "one line";
    EXPECT_GE(text->width(), QFontMetrics(text->font()).horizontalAdvance(QString::fromStdString(info)));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Zarnu"));
    EXPECT_NE(box->findChild<QLabel*>(QStringLiteral("icon")), nullptr);

    // Covers the other shape of box: a carriage return before a line feed is dropped so one break
    // remains, MsgIcon::None leaves out the icon label altogether, and YesNo gives two buttons.
    const auto two = QtMessageBox::build({"a\r\nb", kAppTitle, MsgIcon::None, MsgButtons::YesNo});
    EXPECT_EQ(two->findChild<QLabel*>(QStringLiteral("text"))->text(), QStringLiteral("a\nb"));
    EXPECT_EQ(two->findChild<QLabel*>(QStringLiteral("icon")), nullptr);
    EXPECT_EQ(two->findChild<QDialogButtonBox*>()->buttons().size(), 2);
}

// The Browse tab and the Browse button share Alt+B: the first press is the
// tab's, the second moves to the button, and Space then presses it.
TEST_F(Look, AltBTwiceReachesTheBrowseButton)
{
    start();
    action("open")->trigger();
    // Qt reports a focus widget just for the active window, so without this the key presses below
    // could have no target.
    QApplication::setActiveWindow(&openDialog());
    lineEdit(openDialog(), "Text1")->setFocus();
    // Looks up the focus widget anew for each press, because the first press may move the focus
    // and the second has to go where it went.
    auto press = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier); };
    press();
    EXPECT_EQ(tabs()->currentIndex(), 0);
    press();
    EXPECT_EQ(QApplication::focusWidget(), button(openDialog(), "Command2"));
    // Counts the requests for a file dialog. It stays at 0 while focus moves and becomes 1 with
    // Space, which separates reaching the button from pressing it.
    EXPECT_EQ(dialogs.asked, 0) << "reached, not pressed";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(dialogs.asked, 1) << "Space presses it";
}

} // namespace

namespace {

// Alt with a character no access key of the window takes types nothing, as
// on Windows; the window's own access keys still work beside it.
enum class Window { NewBook, Open, Editor };

// One key press in one text box. The name becomes the test's suffix, and the box is the object
// name looked up inside the chosen window.
struct UnusedAlt {
    const char* name;
    Window window;
    const char* box;
    Qt::Key key;
    // Modifiers held in addition to Alt, such as Shift; empty means Alt alone.
    Qt::KeyboardModifiers more;
};
// GoogleTest finds this by argument lookup and prints the name in a failure, where it would
// otherwise dump the struct's bytes.
void PrintTo(const UnusedAlt& c, std::ostream* os) { *os << c.name; }

class UnusedAltKey : public GuiTest, public ::testing::WithParamInterface<UnusedAlt> {};

// The box is given a known text first, so a character that slipped through would show: Alt+Z would
// turn "ab" into "abz". Focus, window and popups are checked as well, since a misread access key
// would change one of those instead.
TEST_P(UnusedAltKey, TypesNothing)
{
    const UnusedAlt& c = GetParam();
    start();
    QWidget* window = nullptr;
    switch (c.window) {
    case Window::NewBook:
        action("new")->trigger();
        window = &newDialog();
        break;
    case Window::Open:
        action("open")->trigger();
        window = &openDialog();
        break;
    case Window::Editor:
        openBook(writeBook("family.qdl", kPlainHeader));
        // The editor lives inside the main window, so its boxes are searched for from there.
        window = &main();
        break;
    }
    auto* box = child<QWidget>(*window, QString::fromLatin1(c.box));
    clickInto(box);
    selectAllKeys();
    typeKeys(QStringLiteral("ab"));
    QWidget* focus = QApplication::focusWidget();
    pressKey(c.key, Qt::AltModifier | c.more);
    EXPECT_EQ(QApplication::focusWidget(), focus);
    // For Combo1 the focus is on the combo box, so its inner editor holds the text; in the other
    // cases the focused widget is the line edit itself.
    const auto* combo = qobject_cast<QComboBox*>(focus);
    const auto* edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(focus);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("ab"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// The boxes include one combo box and several plain edits, and the keys include a digit and a
// slash as well as letters, since a refusal limited to letters would still let those type.
INSTANTIATE_TEST_SUITE_P(Windows, UnusedAltKey, ::testing::Values(
    UnusedAlt{"NewBookNameAltZ", Window::NewBook, "Text2", Qt::Key_Z, {}},
    UnusedAlt{"NewBookUserAltX", Window::NewBook, "Combo1", Qt::Key_X, {}},
    UnusedAlt{"NewBookPasswordShiftAltQ", Window::NewBook, "Text3", Qt::Key_Q, Qt::ShiftModifier},
    UnusedAlt{"OpenPathAltF", Window::Open, "Text1", Qt::Key_F, {}}, // the main window's menu, not this window's
    UnusedAlt{"OpenPathAlt7", Window::Open, "Text1", Qt::Key_7, {}},
    UnusedAlt{"EditorNameAltZ", Window::Editor, "Text2", Qt::Key_Z, {}},
    UnusedAlt{"EditorNotesAltSlash", Window::Editor, "Text11", Qt::Key_Slash, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Guards against refusing too much: with focus in an entry field, an access key the menu bar does
// own has to get through.
TEST_F(Look, TheMenusAccessKeysStillWorkBesideTheRefusedOnes)
{
    start();
    openBook(writeBook("family.qdl", kPlainHeader));
    clickInto(field(0));
    pressKey(Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), menu("file")) << "Alt+F opens the File menu";
    // Closes the popup so that it does not hold the keyboard after the test ends.
    menu("file")->close();
}

} // namespace

namespace {

// The faces the system names for menus and messages are drawn as named, or
// by the face a substitute's name stands for, never by a serif fallback.
TEST(SystemFonts, AreFacesQtCanDraw)
{
    // The form font is the fallback for a family that cannot be found, so it must map to itself; a
    // fallback that was itself replaced would have no end point.
    const QString form = formFont().family();
    EXPECT_EQ(drawable_family(form), form);
    EXPECT_EQ(drawable_family(QStringLiteral("No Such Face Anywhere")), form);
#ifdef Q_OS_WIN
    // Under wine and on Windows the system names its dialog face by a
    // substitute's name.
    const QString shell = drawable_family(QStringLiteral("MS Shell Dlg"));
    // The result must be a family in the font database and scalable, so a bitmap face does not
    // pass.
    EXPECT_TRUE(QFontDatabase::hasFamily(shell) && QFontDatabase::isSmoothlyScalable(shell)) << shell.toStdString();
    // Sets application fonts per widget class, so they are read back below by class name. A family
    // that maps to itself is one that needs no replacement.
    use_system_ui_fonts();
    for (const char* kind : {"QMenu", "QMenuBar", "QMessageBox"}) {
        const QString family = QApplication::font(kind).family();
        EXPECT_EQ(drawable_family(family), family) << kind; // elsewhere the theme's faces are aliases Qt resolves
    }
#endif
}

} // namespace
