#pragma once
// Drives the real windows on Qt's offscreen platform. Message boxes go to a
// recorder, file dialogs to a script, the registry to a temporary hive and
// the program folder is a temporary folder.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <QLineEdit>
#include "controls/list_box_view.hpp"
#include "../support/row_rect.hpp"
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include <QMenu>
#include <QTabWidget>

#include "app/main_window.hpp"
#include "app/window_owner.hpp"
#include "core/book.hpp"
#include "core/cipher.hpp"
#include "dialogs/new_book_dialog.hpp"
#include "dialogs/open_dialog.hpp"
#include "dialogs/password_prompt.hpp"
#include "editor/book_editor.hpp"
#include "platform/paths.hpp"
#include "controls/twips.hpp"
#include "platform/rich_text_box.hpp"
#include "../support/recording_messages.hpp"
#include "../support/temp_dir.hpp"

namespace zarnu::test {

class ScriptedFileDialogs : public FileDialogs {
public:
    std::optional<std::string> open(const std::string& filter) override { return answer(opens, filter); }
    std::optional<std::string> save(const std::string& filter) override { return answer(saves, filter); }

    std::deque<std::optional<std::string>> opens;
    std::deque<std::optional<std::string>> saves;
    std::vector<std::string> filters;
    int asked = 0;

private:
    std::optional<std::string> answer(std::deque<std::optional<std::string>>& q, const std::string& filter)
    {
        ++asked;
        filters.push_back(filter);
        if (q.empty()) return std::nullopt; // an unexpected dialog is cancelled
        auto a = q.front();
        q.pop_front();
        return a;
    }
};

inline Entry makeEntry(const std::string& name)
{
    Entry e;
    e.fields[0] = name;
    for (std::size_t k = 1; k < kEntryFields; ++k) e.fields[k] = name + " " + kEntryFieldLabels[k];
    return e;
}

struct MissingWidget : std::runtime_error {
    explicit MissingWidget(const std::string& name) : std::runtime_error("no widget named " + name) {}
};

class GuiTest : public ::testing::Test {
public:
    TempDir folder;
    RecordingMessages messages;
    ScriptedFileDialogs dialogs;
    FileRegistry registry{folder.file("hive/HKEY_CLASSES_ROOT.reg")};
    int quits = 0;
    Services services{messages, dialogs, registry, folder.file("program"), [this] { ++quits; },
                      [] { return std::pair<std::string, std::string>{"22/12/2026", "10:11:12"}; }};
    std::unique_ptr<WindowOwner> owner;

    GuiTest() { std::filesystem::create_directories(folder.file("program")); }
    ~GuiTest() override
    {
        owner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void start()
    {
        owner = std::make_unique<WindowOwner>(services);
        owner->start();
    }

    std::string programFile(const std::string& name) const { return program_file(services.programFolder, name); }

    MainWindow& main() { return owner->mainWindow(); }
    BookEditor& editor() { return owner->editor(); }
    NewBookDialog& newDialog() { return owner->newBookDialog(); }
    PasswordPrompt& prompt() { return owner->passwordPrompt(); }
    OpenDialog& openDialog() { return owner->openDialog(); }
    BookSession& session() { return owner->session(); }

    // Widgets are found as a user finds them: by their names. A name that
    // is not there fails the test and ends it, rather than handing the
    // caller a null pointer that would take the whole binary down.
    template <typename T>
    static T* child(QObject& root, const QString& name)
    {
        T* w = root.findChild<T*>(name);
        if (!w) {
            ADD_FAILURE() << "no " << T::staticMetaObject.className() << " named " << name.toStdString() << " in "
                          << root.objectName().toStdString();
            throw MissingWidget(name.toStdString());
        }
        return w;
    }
    static QLineEdit* lineEdit(QObject& root, const char* name) { return child<QLineEdit>(root, QString::fromLatin1(name)); }
    static QPushButton* button(QObject& root, const char* name) { return child<QPushButton>(root, QString::fromLatin1(name)); }
    static QLabel* label(QObject& root, const char* name) { return child<QLabel>(root, QString::fromLatin1(name)); }

    QAction* action(const char* name) { return child<QAction>(main(), QString::fromLatin1(name)); }
    QMenu* menu(const char* name) { return child<QMenu>(main(), QString::fromLatin1(name)); }
    bool editMenuVisible() { return menu("edit")->menuAction()->isVisible(); }

    QLineEdit* field(int k) { return child<QLineEdit>(editor(), QStringLiteral("Text%1").arg(k + 2)); }
    QPushButton* editorButton(const char* name) { return button(editor(), name); }
    zarnu::ListBoxView* nameList() { return child<zarnu::ListBoxView>(editor(), QStringLiteral("List1")); }
    QGroupBox* frame() { return child<QGroupBox>(editor(), QStringLiteral("Frame1")); }

    QComboBox* userBox() { return child<QComboBox>(newDialog(), QStringLiteral("Combo1")); }
    QTabWidget* tabs() { return child<QTabWidget>(openDialog(), QStringLiteral("SSTab1")); }
    zarnu::ListBoxView* recentList() { return child<zarnu::ListBoxView>(openDialog(), QStringLiteral("List1")); }
    static std::vector<std::string> rows(zarnu::ListBoxView* list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i) out.push_back(list->text(i).toStdString());
        return out;
    }

    static void click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    // The keyboard as a user has it: a click gives a control the focus (its
    // window becoming the active one), and keys then go to whatever widget
    // has the focus, which may be another than the one clicked (a combo
    // box's, say, rather than its line edit).
    static void clickInto(QWidget* w)
    {
        QApplication::setActiveWindow(w->window());
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        EXPECT_TRUE(QApplication::focusWidget() == w || (w->focusProxy() && QApplication::focusWidget() == w->focusProxy()) ||
                    w->isAncestorOf(QApplication::focusWidget()) ||
                    (QApplication::focusWidget() && QApplication::focusWidget()->isAncestorOf(w)))
            << "the click gave the focus to "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    }
    static QWidget* focused()
    {
        QWidget* f = QApplication::focusWidget();
        if (!f) {
            ADD_FAILURE() << "no widget has the focus, so a key would go nowhere";
            throw MissingWidget("(the focus)");
        }
        return f;
    }
    static void typeKeys(const QString& text) { QTest::keyClicks(focused(), text); }
    static void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(focused(), key, modifiers); }
    static void selectAllKeys() { pressKey(Qt::Key_A, Qt::ControlModifier); }

    // Writes a book file as the program does: joined, ciphered, RTF.
    static void writeText(const std::string& path, const std::string& plain, bool cipher = true)
    {
        RichTextBox box;
        std::string out = plain;
        if (cipher && !plain.empty()) {
            EXPECT_EQ(encipher(plain, out), CipherStatus::Ok);
        }
        box.SetText(out);
        box.SaveFile(path);
    }
    std::string writeBook(const std::string& name, const BookHeader& h, const EntryTable& entries = {})
    {
        const std::string path = folder.file(name);
        writeText(path, book_text(h, entries));
        return path;
    }
    static std::string readPlain(const std::string& path)
    {
        RichTextBox box;
        box.LoadFile(path);
        std::string out;
        if (box.Text().empty()) return out;
        EXPECT_EQ(decipher(box.Text(), out), CipherStatus::Ok);
        return out;
    }
    static std::string readRaw(const std::string& path)
    {
        RichTextBox box;
        box.LoadFile(path);
        return box.Text();
    }
    static std::string bytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The Open dialog: type the path and press OK.
    void openBook(const std::string& path)
    {
        action("open")->trigger();
        lineEdit(openDialog(), "Text1")->setText(QString::fromStdString(path));
        click(button(openDialog(), "Command1"));
    }

    // Add New mode: type the fields and press "< Add".
    void addEntry(const std::vector<std::string>& values)
    {
        for (std::size_t k = 0; k < values.size() && k < 10; ++k)
            field(static_cast<int>(k))->setText(QString::fromStdString(values[k]));
        click(editorButton("Command1"));
    }

    // A user's click on row `row` of a list.
    static void clickRow(zarnu::ListBoxView* list, int row)
    {
        const QRect r = row_rect(list, row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }

    // Column k of the table: the names as the list shows them, the other
    // fields as the session holds them.
    std::vector<std::string> column(int k)
    {
        if (k == 0) return rows(nameList());
        std::vector<std::string> out;
        for (const Entry& e : session().entries()) out.push_back(e.fields[static_cast<std::size_t>(k)]);
        return out;
    }
    std::vector<std::string> fieldTexts()
    {
        std::vector<std::string> out;
        for (int k = 0; k < 10; ++k) out.push_back(field(k)->text().toStdString());
        return out;
    }
    bool menusOn() { return action("save")->isEnabled() && action("close")->isEnabled() && editMenuVisible(); }
    bool menusOff() { return !action("save")->isEnabled() && !action("close")->isEnabled() && !editMenuVisible(); }
};

inline const BookHeader kPlainHeader{"Family", "Ann", "", "01/02/2026", "09:08:07"};
inline const BookHeader kLockedHeader{"Secret", "Bea", "s3cret", "03/04/2026", "11:12:13"};

} // namespace zarnu::test
