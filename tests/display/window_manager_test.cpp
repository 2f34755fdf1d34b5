// What a person meets on a real display, where the window manager stacks
// and focuses the windows and every key goes where the keyboard's would:
// choices in the user-name box, access keys, the prompt's place on top,
// focus after a click on the disabled main window, Enter on a button, the
// field a click brings to life, and the beep for a refused character.
#include <atomic>
#include <cstdlib>
#include <fstream>

#include <QComboBox>
#include <QLineEdit>
#include "controls/list_box_view.hpp"
#include "../support/row_rect.hpp"
#include <QTabBar>
#include <QTabWidget>

#include "core/book.hpp"
#include "core/utf8.hpp"
#include "display_fixture.hpp"
#include "platform/rich_text_box.hpp"
#include "../support/parsed_book.hpp"

using namespace zarnu;
using namespace zarnu::test;

namespace {

const BookHeader kPlain{"Family", "Ann", "", "01/02/2026", "09:08:07"};
const BookHeader kLocked{"Secret", "Bea", "s3cret", "03/04/2026", "11:12:13"};

Entry entry(const std::string& name)
{
    Entry e;
    e.fields.fill(kNoneEntered);
    e.fields[0] = name;
    e.fields[1] = "01632 960" + std::to_string(name.size());
    return e;
}

class OnDisplay : public DisplayTest {
protected:
    void writeHistory(const std::string& plain)
    {
        RichTextBox box;
        box.SetText(plain);
        box.SaveFile(programFile("na.qds"));
    }
    // The program up, its main window active.
    QPointer<QWidget> started(Hands& h)
    {
        const QPointer<QWidget> main = mainWindow(h);
        EXPECT_TRUE(h.waitActive(main));
        return main;
    }
    // A File menu command by its access key, and the dialog it shows
    // (asked for after the command, which makes it), once active.
    template <typename Dialog>
    QPointer<QWidget> fileMenu(Hands& h, const char* key, Dialog dialogOf)
    {
        EXPECT_TRUE(h.waitActive(mainWindow(h))) << "the menus are the main window's";
        h.key("f", Hands::Alt);
        h.key(key);
        const QPointer<QWidget> dialog = dialogOf(h);
        EXPECT_TRUE(h.waitActive(dialog));
        return dialog;
    }
    QPointer<QWidget> newBook(Hands& h) { return fileMenu(h, "n", [this](Hands& x) { return newDialog(x); }); }
    QPointer<QWidget> open(Hands& h) { return fileMenu(h, "o", [this](Hands& x) { return openDialog(x); }); }
    // The path typed into File Path and OK pressed by a click.
    void openPath(Hands& h, QPointer<QWidget> dialog, const std::string& path)
    {
        h.click(control(h, dialog, "Text1"));
        EXPECT_TRUE(h.waitFocus("Text1"));
        h.key("a", Hands::Control);
        h.type(QString::fromStdString(path));
        h.click(control(h, dialog, "Command1"));
    }
    bool editorShows(Hands& h, std::size_t rows)
    {
        const QPointer<QWidget> e = editor(h);
        return h.waitFor([&] { return e && e->isVisible() && owner->session().entries().size() == rows; });
    }
    static bool hidden(Hands& h, QPointer<QWidget> w)
    {
        return h.waitFor([w] { return !w || !w->isVisible(); });
    }
    // The text of a line edit (or a combo box's), read on the GUI thread.
    static std::string textOf(QPointer<QWidget> w)
    {
        if (auto* e = qobject_cast<QLineEdit*>(w.data())) return e->text().toStdString();
        if (auto* c = qobject_cast<QComboBox*>(w.data())) return c->currentText().toStdString();
        return {};
    }
    static std::string text(Hands& h, QPointer<QWidget> w)
    {
        return h.ui([w] { return textOf(w); });
    }
    // The book at `path` (one entry) opened, and "Bob" added in the editor;
    // the main window, once it is up.
    QPointer<QWidget> openWithBobTyped(Hands& h, const std::string& path)
    {
        const QPointer<QWidget> main = started(h);
        openPath(h, open(h), path);
        EXPECT_TRUE(editorShows(h, 1));
        addByEditor(h, QStringLiteral("Bob"));
        return main;
    }
    // An entry of a name alone, typed into the editor: a click on the greyed
    // Name field goes back to Add New with it ready, then "< Add".
    void addByEditor(Hands& h, const QString& name)
    {
        const QPointer<QWidget> e = editor(h);
        h.click(control(h, e, "Text2"));
        ASSERT_TRUE(h.waitFocus("Text2"));
        h.type(name);
        h.click(control(h, e, "Command1"));
    }
};

// ---- the user-name box: only a choice from the list is a choice

class TypedName : public OnDisplay, public ::testing::WithParamInterface<const char*> {};

TEST_P(TypedName, ThatTheListHoldsIsStillTyped)
{
    writeHistory("Ann~Bob");
    drive([&](Hands& h) {
        started(h);
        const QPointer<QWidget> dialog = newBook(h);
        h.click(control(h, dialog, "Combo1"));
        ASSERT_TRUE(h.waitFocus("Combo1"));
        h.key("a", Hands::Control);
        h.type(QStringLiteral("Bob"));
        h.key(GetParam()); // Enter or Tab ends the editing
        h.key("o", Hands::Alt);
        h.answerFileDialog(folder.file("typed"));
        ASSERT_TRUE(editorShows(h, 0));
    });
    EXPECT_EQ(readRaw(programFile("na.qds")), "Ann~Bob~Bob") << "ended by " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(EndedBy, TypedName, ::testing::Values("Return", "Tab"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(OnDisplay, ANameChosenFromTheDropDownListIsNotAddedAgain)
{
    writeHistory("Ann~Bob");
    drive([&](Hands& h) {
        started(h);
        const QPointer<QWidget> dialog = newBook(h);
        const QPointer<QWidget> box = control(h, dialog, "Combo1");
        h.click(box);
        h.key("F4"); // opens the list
        ASSERT_TRUE(h.waitFor([box] { return static_cast<QComboBox*>(box.data())->view()->isVisible(); }));
        h.key("Down");
        h.key("Return");
        ASSERT_TRUE(h.waitFor([box] { return textOf(box) == "Bob"; })) << text(h, box);
        h.key("o", Hands::Alt);
        h.answerFileDialog(folder.file("chosen"));
        ASSERT_TRUE(editorShows(h, 0));
    });
    EXPECT_EQ(readRaw(programFile("na.qds")), "Ann~Bob");
}

// ---- access keys and Enter

TEST_F(OnDisplay, AltBTwiceReachesTheBrowseButtonFromTheRecentTab)
{
    drive([&](Hands& h) {
        started(h);
        const QPointer<QWidget> dialog = open(h);
        const QPointer<QWidget> tabs = control(h, dialog, "SSTab1");
        auto tab = [&] { return h.ui([tabs] { return static_cast<QTabWidget*>(tabs.data())->currentIndex(); }); };
        h.key("r", Hands::Alt);
        ASSERT_TRUE(h.waitFor([tabs] { return static_cast<QTabWidget*>(tabs.data())->currentIndex() == 1; }));
        h.key("b", Hands::Alt);
        ASSERT_TRUE(h.waitFor([tabs] { return static_cast<QTabWidget*>(tabs.data())->currentIndex() == 0; }));
        h.key("b", Hands::Alt);
        EXPECT_TRUE(h.waitFocus("Command2")) << "the second press reaches the Browse button";
        EXPECT_EQ(tab(), 0);
        h.key("space");
        const QPointer<QWidget> files = h.waitModal("QFileDialog");
        EXPECT_TRUE(files) << "Space presses it";
        EXPECT_EQ(h.ui([files] { return files ? files->windowTitle().toStdString() : std::string(); }), "Open");
        if (files) h.key("Escape");
    });
}

// In a fresh Open dialog the Browse tab is showing, so the first Alt+B is
// the button's.
TEST_F(OnDisplay, AltBReachesTheBrowseButtonAtOnceInAFreshDialog)
{
    drive([&](Hands& h) {
        started(h);
        const QPointer<QWidget> dialog = open(h);
        h.key("b", Hands::Alt);
        EXPECT_TRUE(h.waitFocus("Command2"));
        h.key("Escape");
    });
}

// Alt with a letter that no control of the window takes beeps and types
// nothing, in every window; the access keys beside it still work.
TEST_F(OnDisplay, AltWithALetterNoControlTakesBeepsAndTypesNothing)
{
    const std::string path = writeBook("locked.qdl", kPlain);
    drive([&](Hands& h) {
        started(h);
        auto refused = [&](const char* box, const char* letter) {
            const std::string before = text(h, h.ui([] { return QApplication::focusWidget(); }));
            const int bells = h.bells();
            h.key(letter, Hands::Alt);
            EXPECT_TRUE(h.waitForX([&] { return h.bells() > bells; })) << box << ": no beep for Alt+" << letter;
            EXPECT_EQ(text(h, h.ui([] { return QApplication::focusWidget(); })), before) << box << ", Alt+" << letter;
            EXPECT_EQ(h.focusName(), box);
        };
        const QPointer<QWidget> dialog = newBook(h);
        h.click(control(h, dialog, "Text2"));
        ASSERT_TRUE(h.waitFocus("Text2"));
        refused("Text2", "z");
        refused("Text2", "x");
        h.key("c", Hands::Alt);
        EXPECT_TRUE(hidden(h, dialog)) << "Alt+C is still Cancel";

        const QPointer<QWidget> openDialog = open(h);
        h.click(control(h, openDialog, "Text1"));
        ASSERT_TRUE(h.waitFocus("Text1"));
        h.type(QString::fromStdString(path));
        refused("Text1", "f"); // the main window's menu, not this window's
        h.key("o", Hands::Alt);
        ASSERT_TRUE(editorShows(h, 0)) << "Alt+O is still OK";

        const QPointer<QWidget> e = editor(h);
        h.click(control(h, e, "Text2"));
        ASSERT_TRUE(h.waitFocus("Text2"));
        h.type(QStringLiteral("Ann"));
        refused("Text2", "z");
        h.key("f", Hands::Alt);
        EXPECT_TRUE(h.waitFor([] { return QApplication::activePopupWidget() != nullptr; })) << "Alt+F opens File";
        h.key("Escape");
    });
}

// A click on a message box's text leaves its buttons answering the keys.
TEST_F(OnDisplay, AClickOnAMessageBoxsTextLeavesEnterAnswering)
{
    const std::string path = writeBook("family.qdl", kPlain, {entry("Ann")});
    drive([&](Hands& h) {
        started(h);
        openPath(h, open(h), path);
        ASSERT_TRUE(editorShows(h, 1));
        for (const char* answer : {"Return", "space"}) {
            h.click(control(h, editor(h), "Command5")); // File Information
            const QPointer<QWidget> box = h.waitModal("QDialog");
            ASSERT_TRUE(box);
            h.click(h.ui([box]() -> QWidget* { return box->findChild<QWidget*>(QStringLiteral("text")); }));
            h.key(answer);
            EXPECT_TRUE(h.waitFor([box] { return !box || !box->isVisible(); })) << answer << " after a click on the text";
            if (box && h.ui([box] { return box && box->isVisible(); })) h.closeModals();
        }
    });
}

TEST_F(OnDisplay, EnterOnAFocusedButtonPressesIt)
{
    const std::string path = writeBook("family.qdl", kPlain, {entry("Ann")});
    drive([&](Hands& h) {
        started(h);
        // New Phone Book: Tab from the user-name box to OK, then Enter.
        const QPointer<QWidget> dialog = newBook(h);
        h.click(control(h, dialog, "Combo1"));
        h.key("Tab");
        ASSERT_TRUE(h.waitFocus("Command1"));
        h.key("Return");
        const QPointer<QWidget> files = h.waitModal("QFileDialog");
        EXPECT_TRUE(files) << "Enter on OK asks where to save";
        EXPECT_EQ(h.ui([files] { return files ? files->windowTitle().toStdString() : std::string(); }), "Save As");
        if (files) h.key("Escape");
        ASSERT_TRUE(h.waitActive(dialog));
        h.key("Tab");
        ASSERT_TRUE(h.waitFocus("Command2"));
        h.key("Return");
        EXPECT_TRUE(hidden(h, dialog)) << "Enter on Cancel cancels";

        // The Open dialog: the path, Tab to OK, Enter.
        const QPointer<QWidget> openDialog = open(h);
        h.click(control(h, openDialog, "Text1"));
        h.type(QString::fromStdString(path));
        h.key("Tab");
        ASSERT_TRUE(h.waitFocus("Command1"));
        h.key("Return");
        EXPECT_TRUE(editorShows(h, 1)) << "Enter on OK opens the book";
    });
}

// ---- the prompt above everything, and focus kept where input goes

TEST_F(OnDisplay, ThePromptStaysAboveTheOpenDialog)
{
    const std::string locked = writeBook("locked.qdl", kLocked, {entry("S")});
    drive([&](Hands& h) {
        started(h);
        QPointer<QWidget> dialog = open(h);
        h.click(control(h, dialog, "Command3")); // Cancel
        ASSERT_TRUE(hidden(h, dialog));
        dialog = open(h);
        // Out from under the prompt, which shows at the centre of the screen.
        ASSERT_TRUE(h.moveWindow(dialog, {40, 80}));
        openPath(h, dialog, locked);
        const QPointer<QWidget> prompt = this->prompt(h);
        ASSERT_TRUE(h.waitActive(prompt));

        // A click on the Open dialog's Recent tab raises the Open dialog.
        const QPointer<QWidget> bar = h.ui([dialog]() -> QWidget* { return dialog->findChild<QTabBar*>(); });
        const QPoint recent = h.ui([bar] { return static_cast<QTabBar*>(bar.data())->tabRect(1).center(); });
        h.click(bar, recent);
        ASSERT_TRUE(h.waitFor([dialog] {
            return static_cast<QTabWidget*>(dialog->findChild<QTabWidget*>())->currentIndex() == 1;
        }));
        const unsigned long promptId = h.xid(prompt), dialogId = h.xid(dialog);
        EXPECT_TRUE(h.waitForX([&] { return h.stackedAbove(promptId, dialogId); }))
            << "the prompt went under the Open dialog";
        EXPECT_TRUE(h.viewable(promptId));
    });
}

TEST_F(OnDisplay, AClickOnTheDisabledMainWindowLeavesTheFocusWithThePrompt)
{
    const std::string locked = writeBook("locked.qdl", kLocked, {entry("S"), entry("T")});
    drive([&](Hands& h) {
        const QPointer<QWidget> main = started(h);
        const QPointer<QWidget> dialog = open(h);
        openPath(h, dialog, locked);
        const QPointer<QWidget> prompt = this->prompt(h);
        ASSERT_TRUE(h.waitActive(prompt));
        h.click(main, {200, 300});
        ASSERT_TRUE(h.waitActive(prompt)) << "the prompt is where the keys go";
        h.type(QStringLiteral("s3cret\n"));
        EXPECT_TRUE(hidden(h, prompt));
        EXPECT_TRUE(editorShows(h, 2));
    });
}

TEST_F(OnDisplay, AClickOnTheDisabledMainWindowLeavesTheFocusWithNewPhoneBook)
{
    drive([&](Hands& h) {
        const QPointer<QWidget> main = started(h);
        const QPointer<QWidget> dialog = newBook(h);
        ASSERT_TRUE(h.waitFocus("Text2"));
        h.click(main, {200, 300});
        ASSERT_TRUE(h.waitActive(dialog));
        h.key("a", Hands::Control);
        h.type(QStringLiteral("Typed after the click"));
        const QPointer<QWidget> name = control(h, dialog, "Text2");
        EXPECT_TRUE(h.waitFor([name] { return textOf(name) == "Typed after the click"; })) << text(h, name);
    });
}

// The window manager's own close (its close box, Alt+F4) is Cancel for New
// Phone Book and is refused by the prompt.
TEST_F(OnDisplay, TheWindowManagersCloseCancelsNewPhoneBookAndSparesThePrompt)
{
    const std::string locked = writeBook("locked.qdl", kLocked, {entry("S")});
    drive([&](Hands& h) {
        const QPointer<QWidget> main = started(h);
        const QPointer<QWidget> dialog = newBook(h);
        h.key("F4", Hands::Alt);
        EXPECT_TRUE(h.waitFor([dialog] { return !dialog || !dialog->isVisible(); }));
        EXPECT_TRUE(h.waitFor([main] { return main->isEnabled(); }));
        EXPECT_TRUE(h.waitActive(main));

        const QPointer<QWidget> openDialog = open(h);
        openPath(h, openDialog, locked);
        const QPointer<QWidget> prompt = this->prompt(h);
        ASSERT_TRUE(h.waitActive(prompt));
        h.closeByWindowManager(h.xid(prompt));
        h.key("F4", Hands::Alt);
        // The prompt ignores both; its password box still takes the keys.
        h.type(QStringLiteral("s3cret\n"));
        EXPECT_TRUE(editorShows(h, 1));
    });
}

// ---- the editor: a click that brings the fields to life focuses one

TEST_F(OnDisplay, AClickOnADisabledFieldFocusesItInAddNew)
{
    const std::string path = writeBook("family.qdl", kPlain, {entry("Ann"), entry("Bob")});
    drive([&](Hands& h) {
        started(h);
        openPath(h, open(h), path);
        ASSERT_TRUE(editorShows(h, 2));
        const QPointer<QWidget> editor = this->editor(h);
        const QPointer<QWidget> list = control(h, editor, "List1");
        const QPoint row0 = h.ui([list] {
            auto* l = static_cast<zarnu::ListBoxView*>(list.data());
            return l->viewport()->mapTo(l, row_rect(l, 0).center());
        });
        h.click(list, row0);
        const QPointer<QWidget> name = control(h, editor, "Text2");
        ASSERT_TRUE(h.waitFor([name] { return !name->isEnabled(); })) << "Display Entry";

        h.click(control(h, editor, "Text3")); // Home Phone, disabled
        ASSERT_TRUE(h.waitFor([name] { return name->isEnabled(); })) << "back to Add New";
        EXPECT_TRUE(h.waitFocus("Text3")) << "the field clicked";
        h.type(QStringLiteral("01632 000000"));

        h.click(name);
        EXPECT_TRUE(h.waitFocus("Text2"));
        h.type(QStringLiteral("Zed"));
        h.click(control(h, editor, "Command1"));
        ASSERT_TRUE(editorShows(h, 3));
        const Entry added = h.ui([this] { return owner->session().entries().back(); });
        EXPECT_EQ(added.fields[0], "Zed");
        EXPECT_EQ(added.fields[1], "01632 000000");
    });
}

// ---- a character the fields refuse rings the bell

TEST_F(OnDisplay, ARefusedCharacterBeeps)
{
    const std::string path = writeBook("family.qdl", kPlain);
    drive([&](Hands& h) {
        started(h);
        openPath(h, open(h), path);
        ASSERT_TRUE(editorShows(h, 0));
        const QPointer<QWidget> editor = this->editor(h);
        const QPointer<QWidget> name = control(h, editor, "Text2");
        h.click(name);
        ASSERT_TRUE(h.waitFocus("Text2"));
        const int before = h.bells();
        h.type(QStringLiteral("a山bČc~dé"));
        ASSERT_TRUE(h.waitFor([name] { return textOf(name) == "abcdé"; })) << text(h, name);
        EXPECT_TRUE(h.waitForX([&] { return h.bells() >= before + 3; })) << h.bells() - before << " bells";
    });
}

// ---- questions: the quit question has Cancel; a Yes/No question must be answered

struct QuitKeys {
    const char* name;
    std::vector<std::pair<const char*, unsigned>> keys; // to the question
    bool ends;
    bool saved;
};
void PrintTo(const QuitKeys& c, std::ostream* os) { *os << c.name; }

class QuitQuestion : public OnDisplay, public ::testing::WithParamInterface<QuitKeys> {};

TEST_P(QuitQuestion, ClosingTheMainWindowAsksAboutUnsavedChanges)
{
    const QuitKeys& c = GetParam();
    const std::string path = writeBook("family.qdl", kPlain, {entry("Ann")});
    const std::string before = readPlain(path);
    std::atomic<int> quits{0};
    services.quit = [&quits] { ++quits; };
    drive([&](Hands& h) {
        const QPointer<QWidget> main = openWithBobTyped(h, path);
        ASSERT_TRUE(editorShows(h, 2));

        ASSERT_TRUE(h.waitActive(main));
        h.closeByWindowManager(h.xid(main));
        ASSERT_EQ(h.waitMessage(), "Do you want to save the changes you have made to your phone book?");
        for (const auto& [key, modifiers] : c.keys) h.key(key, modifiers);
        if (c.ends) {
            EXPECT_TRUE(h.waitFor([&] { return quits.load() == 1; }));
        } else {
            // Still running: the question gone, the book on show, the main
            // window taking the keys again.
            EXPECT_TRUE(h.waitActive(main));
            EXPECT_TRUE(editorShows(h, 2));
            EXPECT_EQ(quits.load(), 0);
        }
    });
    const std::string after = readPlain(path);
    EXPECT_EQ(after != before, c.saved);
    if (c.saved) {
        EXPECT_NE(after.find("~Bob~"), std::string::npos) << after;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, QuitQuestion,
    ::testing::Values(QuitKeys{"EscapeIsCancel", {{"Escape", Hands::NoModifier}}, false, false},
                      QuitKeys{"AltF4IsCancel", {{"F4", Hands::Alt}}, false, false},
                      QuitKeys{"AltNEndsWithoutSaving", {{"n", Hands::Alt}}, true, false},
                      QuitKeys{"EnterSavesAndEnds", {{"Return", Hands::NoModifier}}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The window program and zarnu-book on one book: a contact imported while
// the book is on show, with an entry typed and not yet saved, is in the
// book after File > Save Phone Book, beside the typed entry, and the save
// says what it merged.
TEST_F(OnDisplay, ASaveKeepsWhatZarnuBookImportedMeanwhile)
{
    const std::string path = writeBook("family.qdl", kPlain, {entry("Ann")});
    const std::string csv = folder.file("contacts.csv");
    std::ofstream(csv) << "Name,Mobile Phone\r\nCarl Import,07700 900123\r\n";
    drive([&](Hands& h) {
        const QPointer<QWidget> main = openWithBobTyped(h, path);
        ASSERT_TRUE(editorShows(h, 2));

        // The other program, while this one runs; it waits for the book
        // lock as any save of this window would.
        const std::string command = std::string("'") + ZARNU_BOOK_EXE + "' import '" + csv + "' --into '" + path +
                                    "' >'" + folder.file("import.log") + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << readRaw(folder.file("import.log"));

        ASSERT_TRUE(h.waitActive(main));
        h.key("f", Hands::Alt);
        h.key("s");
        const std::string said = h.waitMessage();
        EXPECT_NE(said.find("changed by another program"), std::string::npos) << said;
        EXPECT_NE(said.find("Carl Import"), std::string::npos) << said;
        h.key("Return");
        EXPECT_TRUE(editorShows(h, 3)) << "the list shows the merged book";
    });
    const auto saved = zarnu::test::parsed_book(readPlain(path));
    ASSERT_TRUE(saved);
    std::vector<std::string> names;
    for (const Entry& e : saved->entries) names.push_back(e.fields[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Bob", "Carl Import"}));
}

// A book of a set (b.qdl, b-2.qdl), full to within a few characters: the
// entry typed and saved by the menu's keys does not fit, goes to the set's
// second book, and the message box that says so is answered by Enter.
TEST_F(OnDisplay, AnOverfillingSaveOfABookOfASetSaysWhereTheEntryWent)
{
    EntryTable full{entry("Ann")};
    full[0].fields[9] = std::string(kMaxTextChars - 60 - char_count(book_text(kPlain, full)), 'n');
    const std::string path = writeBook("b.qdl", kPlain, full);
    const std::string second = writeBook("b-2.qdl", kPlain, {entry("Cy")});
    drive([&](Hands& h) {
        const QPointer<QWidget> main = openWithBobTyped(h, path);
        ASSERT_TRUE(editorShows(h, 2));
        ASSERT_TRUE(h.waitActive(main));
        h.key("f", Hands::Alt);
        h.key("s");
        const std::string said = h.waitMessage();
        EXPECT_NE(said.find("Bob did not fit in this book, so it was saved in " + second), std::string::npos) << said;
        h.key("Return");
        EXPECT_TRUE(editorShows(h, 1)) << "the window shows what its book holds";
        EXPECT_TRUE(h.waitFor([this] { return !owner->session().unsaved(); }));
    });
    const auto first = zarnu::test::parsed_book(readPlain(path));
    const auto other = zarnu::test::parsed_book(readPlain(second));
    ASSERT_TRUE(first && other);
    EXPECT_EQ(first->entries, full);
    ASSERT_EQ(other->entries.size(), 2U);
    EXPECT_EQ(other->entries[1].fields[0], "Bob");
}

TEST_F(OnDisplay, CloseQuestionIgnoresEscapeAndTheWindowManagersClose)
{
    const std::string path = writeBook("family.qdl", kPlain, {entry("Ann")});
    drive([&](Hands& h) {
        const QPointer<QWidget> main = started(h);
        openPath(h, open(h), path);
        ASSERT_TRUE(editorShows(h, 1));
        const QPointer<QWidget> e = editor(h);
        addByEditor(h, QStringLiteral("Bob"));
        ASSERT_TRUE(editorShows(h, 2));
        ASSERT_TRUE(h.waitActive(main));
        h.key("f", Hands::Alt);
        h.key("c");
        ASSERT_EQ(h.waitMessage(), "Do you want to save the changes you have made to your phone book?");
        const QPointer<QWidget> box = h.waitModal("QDialog");
        h.key("Escape");
        h.key("F4", Hands::Alt);
        h.closeByWindowManager(h.xid(box));
        h.key("Escape");
        // The box is still there to answer: No closes the book unsaved.
        ASSERT_TRUE(h.waitActive(box)) << "the question went without an answer";
        h.key("n", Hands::Alt);
        EXPECT_TRUE(hidden(h, e));
    });
    EXPECT_NE(readPlain(path).find("~Ann~"), std::string::npos) << "No saves nothing";
}

} // namespace
