/*
 * Drives the program's windows with real X input and waits for the steps to take effect. drive()
 * keeps the Qt event loop on the test's thread and runs the body on a second one, which reaches
 * widgets through ui(). InputSeen numbers the releases that arrive; Hands notes the number before
 * it sends and waits in delivered() for a higher one. SetUp has to come first, as it skips or
 * fails the test without a display, and TearDown destroys the windows after the loop has ended.
 */
#include "display_fixture.hpp"

#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/cipher.hpp"
#include "platform/rich_text_box.hpp"

namespace zarnu::test {

DisplayAvailability& display_availability()
{
    static DisplayAvailability a;
    return a;
}

// Runs on the GUI thread while the driving thread reads the numbers, hence the atomics.
// Spontaneous events come from the window system, so events the program sends itself are not
// counted.
bool InputSeen::eventFilter(QObject* watched, QEvent* event)
{
    // A release reaches the widget and then, unless taken, its parents: each
    // is seen once, where it first arrives.
    if (event->spontaneous() && watched->isWidgetType()) {
        if (event->type() == QEvent::KeyRelease) {
            const quint32 code = static_cast<QKeyEvent*>(event)->nativeScanCode();
            // Counting from 1 keeps 0 for a key not seen yet. The bound keeps a code of 256 or
            // more out of the array.
            if (code < keyReleased.size()) keyReleased[code] = ++sequence;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            buttonReleased = ++sequence;
        }
    }
    return false;
}

void Hands::delivered(Input input, unsigned code)
{
    // The program has handled the input once it has seen its last release
    // (a key the window manager keeps, such as Alt+F4, leaves only its Alt);
    // a window that is not the program's sees none, and the wait ends.
    const unsigned long before = before_;
    // before_ was noted by sending(). If it was 7, an earlier release numbered 7 or less does not
    // count and an 8 does.
    const auto seen = [&] {
        return input == Input::Key ? seen_.keyReleased[code % 256] > before : seen_.buttonReleased > before;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!seen() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!seen() && std::getenv("ZARNU_DISPLAY_DEBUG"))
        std::fprintf(stderr, "no release of %s %u reached the program\n", input == Input::Key ? "key" : "button", code);
    // and the events it posted while handling it
    ui([] { QCoreApplication::sendPostedEvents(); });
}

void Hands::click(QPointer<QWidget> w, QPoint at)
{
    struct Where {
        unsigned long window = 0;
        QPoint point;
    };
    // Worked out in one call on the GUI thread. A widget already gone gives window 0, and then
    // nothing is clicked; a negative x asks for the centre.
    const Where where = ui([w, at]() -> Where {
        if (!w) return {};
        const QPoint local = at.x() < 0 ? w->rect().center() : at;
        return {w->window()->winId(), w->mapTo(w->window(), local)};
    });
    int x = 0, y = 0;
    if (where.window && toRoot(where.window, where.point.x(), where.point.y(), x, y)) XDriver::click(x, y);
}

bool Hands::moveWindow(QPointer<QWidget> w, QPoint frameTopLeft)
{
    const unsigned long id = xid(w);
    int x0 = 0, y0 = 0;
    if (!id || !toRoot(id, 0, 0, x0, y0)) return false;
    // The frame's left and top thickness. With a frame of 1 and 20, a move to (100, 100) should
    // put the client area at (101, 120), which is what both waits compare.
    const QPoint offset = ui([w] { return w->geometry().topLeft() - w->frameGeometry().topLeft(); });
    const QPoint client = frameTopLeft + offset;
    ui([w, frameTopLeft] { w->move(frameTopLeft); });
    // Qt takes the new place at once; the window is there once the server
    // says so.
    return waitForX([&] {
        int x = 0, y = 0;
        return toRoot(id, 0, 0, x, y) && std::abs(x - client.x()) <= 2 && std::abs(y - client.y()) <= 2;
    }) && waitFor([w, client] { return (w->geometry().topLeft() - client).manhattanLength() <= 4; });
}

void Hands::type(const QString& text)
{
    const auto ucs4 = text.toUcs4();
    XDriver::type(std::u32string(ucs4.begin(), ucs4.end()));
}

bool Hands::waitActive(QPointer<QWidget> w)
{
    const unsigned long id = xid(w);
    if (!id) return false;
    return waitForX([&] { return activeWindow() == id; }) && waitFor([w] { return w && w->isActiveWindow(); });
}

QPointer<QWidget> Hands::waitModal(const char* className)
{
    QPointer<QWidget> found;
    // The condition runs on the GUI thread and sets found there; ui() blocks until it is done, so
    // reading found afterwards is no race.
    waitFor([&] {
        QWidget* m = QApplication::activeModalWidget();
        if (m && m->inherits(className) && m->isActiveWindow()) found = m;
        return !found.isNull();
    });
    if (found) waitActive(found);
    return found;
}

void Hands::answerFileDialog(const std::string& path)
{
    const QPointer<QWidget> dialog = waitModal("QFileDialog");
    if (!dialog) {
        ADD_FAILURE() << "no file dialog came";
        return;
    }
    // The file name box has the focus when the dialog opens.
    waitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr; });
    // Selects the name already in the box, so the path replaces it.
    key("a", Control);
    type(QString::fromStdString(path));
    key("Return");
    waitFor([dialog] { return !dialog || !dialog->isVisible(); });
}

std::string Hands::waitMessage()
{
    const QPointer<QWidget> box = waitModal("QDialog");
    return ui([box]() -> std::string {
        // A file dialog is a QDialog as well, so the object name tells whether this is the message
        // box.
        if (!box || box->objectName() != QStringLiteral("messageBox")) return {};
        const auto* text = box->findChild<QLabel*>(QStringLiteral("text"));
        return text ? text->text().toStdString() : std::string();
    });
}

bool Hands::stackedAbove(unsigned long above, unsigned long below)
{
    const auto list = stacking();
    const auto a = std::find(list.begin(), list.end(), above);
    const auto b = std::find(list.begin(), list.end(), below);
    // The list runs from bottom to top. Without the first check a missing window, standing at
    // end(), would count as on top.
    return a != list.end() && b != list.end() && a > b;
}

std::string Hands::focusName()
{
    return ui([]() -> std::string {
        QWidget* f = QApplication::focusWidget();
        return f ? f->objectName().toStdString() : std::string();
    });
}

::testing::AssertionResult Hands::waitFocus(const std::string& name)
{
    if (waitFor([&] {
            QWidget* f = QApplication::focusWidget();
            return f && f->objectName().toStdString() == name;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the focus is on \"" << focusName() << "\", not " << name;
}

void Hands::screenshot(const std::string& path)
{
    const std::string command = "import -window root '" + path + "' 2>/dev/null";
    if (std::system(command.c_str()) == 0) std::printf("screenshot: %s\n", path.c_str());
}

void Hands::closeModals()
{
    // One dialog can lie over another, so each round rejects the top one and looks again; the
    // limit ends the loop if a dialog refuses to close.
    for (int i = 0; i < 20; ++i) {
        const bool any = ui([] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog) dialog->reject();
            return dialog != nullptr;
        });
        if (!any) return;
        waitFor([] { return QApplication::activeModalWidget() == nullptr; }, std::chrono::seconds(2));
    }
}

void DisplayTest::SetUp()
{
    const DisplayAvailability& a = display_availability();
    if (!a.ok) {
        if (std::getenv("ZARNU_DISPLAY_REQUIRED")) FAIL() << "no display, but one is required: " << a.why;
        GTEST_SKIP() << "no X display to test on (" << a.why
                     << "); scripts/test starts Xvfb and openbox, or set DISPLAY to one";
    }
    std::filesystem::create_directories(folder.file("program"));
}

void DisplayTest::TearDown()
{
    owner.reset();
    // processEvents() alone leaves deleteLater() objects waiting when no event loop is running, so
    // their events are sent here by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void DisplayTest::drive(const std::function<void(Hands&)>& body)
{
    qApp->installEventFilter(&seen);
    owner = std::make_unique<WindowOwner>(services);
    owner->start();
    QEventLoop loop;
    std::thread driver([&] {
        {
            // The inner block ends Hands before the quit is posted, while the loop can still serve
            // ui() calls.
            Hands hands(seen);
            if (!hands.ok()) {
                ADD_FAILURE() << "cannot open the display for input";
            } else {
                body(hands);
                EXPECT_TRUE(hands.untypable().empty()) << "characters missing from kTypedCharacters";
                // Done before the dialogs are closed, so the picture shows them.
                if (::testing::Test::HasFailure()) {
                    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
                    hands.screenshot(std::string(ZARNU_SHOT_DIR) + "/" + info->test_suite_name() + "." +
                                     info->name() + ".png");
                }
                // An open modal dialog runs a loop nested in this one, and loop.exec() could not
                // return until it ended.
                hands.closeModals();
            }
        }
        // Queued, so the GUI thread does the quitting, and it also works if the driver finishes
        // before loop.exec() starts.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    driver.join();
    qApp->removeEventFilter(&seen);
}

std::string DisplayTest::programFile(const std::string& name) const
{
    return folder.file("program/" + name);
}

std::string DisplayTest::writeBook(const std::string& name, const BookHeader& h, const EntryTable& entries)
{
    const std::string path = folder.file(name);
    std::string ciphered;
    // EXPECT, since ASSERT cannot be used in a function that returns a value; a failure marks the
    // test and the file is still written.
    EXPECT_EQ(encipher(book_text(h, entries), ciphered), CipherStatus::Ok);
    RichTextBox box;
    box.SetText(ciphered);
    box.SaveFile(path);
    return path;
}

std::string DisplayTest::readRaw(const std::string& path)
{
    RichTextBox box;
    try {
        box.LoadFile(path);
    } catch (...) {
        return {};
    }
    return box.Text();
}

std::string DisplayTest::readPlain(const std::string& path)
{
    const std::string raw = readRaw(path);
    std::string out;
    if (raw.empty() || decipher(raw, out) != CipherStatus::Ok) return {};
    return out;
}

QWidget* DisplayTest::find(QWidget& root, const char* name)
{
    return root.findChild<QWidget*>(QString::fromLatin1(name));
}

} // namespace zarnu::test
