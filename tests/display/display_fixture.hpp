#pragma once
// Runs the program's own windows on the xcb platform under a real X server
// and window manager, and drives them from a second thread through the X
// server (XTEST), so that every key lands where the window manager and Qt
// route a keyboard's keys. The test body runs on that thread; it reads the
// windows only through ui(), which runs on the GUI thread, so that modal
// message boxes and file dialogs (each a nested event loop) can be answered
// by keys like any other window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "app/main_window.hpp"
#include "app/services.hpp"
#include "app/window_owner.hpp"
#include "dialogs/new_book_dialog.hpp"
#include "dialogs/open_dialog.hpp"
#include "dialogs/password_prompt.hpp"
#include "editor/book_editor.hpp"
#include "controls/common_dialog.hpp"
#include "controls/message_box.hpp"
#include "shell/registry.hpp"
#include "x_driver.hpp"
#include "../support/temp_dir.hpp"

namespace zarnu::test {

// Whether main() found an X server with a window manager, and why not.
struct DisplayAvailability {
    bool ok = false;
    std::string why;
};
DisplayAvailability& display_availability();

// Every character a display test types that a plain US keyboard lacks.
inline constexpr char32_t kTypedCharacters[] = U"éèëüöñçãÉÑíóúáâêôàÖÄßÿÆø山Č";

// Sees every key and button release the program receives, so that the
// driver can wait until its input has been handled before the next step.
class InputSeen : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
    std::atomic<unsigned long> sequence{0};
    std::array<std::atomic<unsigned long>, 256> keyReleased{}; // by X keycode: the sequence number when seen
    std::atomic<unsigned long> buttonReleased{0};
};

class Hands : public XDriver {
public:
    explicit Hands(InputSeen& seen) : seen_(seen) {}

    // Runs `f` on the GUI thread and returns what it returns.
    template <typename F>
    auto ui(F&& f)
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            QMetaObject::invokeMethod(qApp, std::forward<F>(f), Qt::BlockingQueuedConnection);
        } else {
            R result{};
            QMetaObject::invokeMethod(
                qApp, [&] { result = f(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    // Polls a condition on the GUI thread until it holds; false when it did
    // not within the time. The limit is for a busy two-core machine: a wait
    // that succeeds ends as soon as the condition holds.
    template <typename F>
    bool waitFor(F&& condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!ui(condition)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // The same for a condition read from the X server.
    template <typename F>
    bool waitForX(F&& condition, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The X window of a top-level widget.
    unsigned long xid(QPointer<QWidget> w)
    {
        return ui([w]() -> unsigned long { return w ? w->window()->winId() : 0; });
    }
    // Clicks a widget at a point of its own (its centre by default),
    // through the window manager's frame like a mouse.
    void click(QPointer<QWidget> w, QPoint at = {-1, -1});
    // Moves a window as its user would drag it, and waits until the window
    // manager has put it there.
    bool moveWindow(QPointer<QWidget> w, QPoint frameTopLeft);
    // Types into whatever has the focus.
    void type(const QString& text);
    using XDriver::type;

    // The window the window manager has active is `w`'s, and Qt agrees.
    bool waitActive(QPointer<QWidget> w);
    // The modal dialog on top (a message box or a file dialog), once it is
    // active.
    QPointer<QWidget> waitModal(const char* className);
    // Answers the file dialog on show with a full path.
    void answerFileDialog(const std::string& path);
    // The text of the message box on show, once it is active.
    std::string waitMessage();
    // Whether `above` lies above `below` in the window manager's stacking.
    bool stackedAbove(unsigned long above, unsigned long below);
    // The object name of the focus widget, or "" for none.
    std::string focusName();
    // Keys are handled some time after they are sent: waits for the focus
    // to reach the widget named, and says where it is when it does not.
    ::testing::AssertionResult waitFocus(const std::string& name);

    void screenshot(const std::string& path);
    // Ends every modal dialog still up, so that the test can end.
    void closeModals();

protected:
    void sending() override { before_ = seen_.sequence; }
    void delivered(Input input, unsigned code) override;

private:
    InputSeen& seen_;
    unsigned long before_ = 0;
};

class DisplayTest : public ::testing::Test {
protected:
    TempDir folder;
    QtMessageBox messages;
    QtFileDialogs fileDialogs;
    FileRegistry registry{folder.file("hive/HKEY_CLASSES_ROOT.reg")};
    Services services{messages, fileDialogs, registry, folder.file("program"), [] {}, nullptr};
    std::unique_ptr<WindowOwner> owner;
    InputSeen seen;

    void SetUp() override;
    void TearDown() override;
    // Starts the program and runs `body` on the driving thread.
    void drive(const std::function<void(Hands&)>& body);

    std::string programFile(const std::string& name) const;
    // Writes a book file as the program does.
    std::string writeBook(const std::string& name, const BookHeader& h, const EntryTable& entries = {});
    // The plain text of a file the program wrote ("" when unreadable).
    static std::string readPlain(const std::string& path);
    static std::string readRaw(const std::string& path);

    // Widgets by their object names (null when missing). Call on the GUI
    // thread, as every window is made there.
    static QWidget* find(QWidget& root, const char* name);

    // The windows, made at their first use as the program makes them.
    QPointer<QWidget> mainWindow(Hands& h) { return h.ui([this]() -> QWidget* { return &owner->mainWindow(); }); }
    QPointer<QWidget> newDialog(Hands& h) { return h.ui([this]() -> QWidget* { return &owner->newBookDialog(); }); }
    QPointer<QWidget> openDialog(Hands& h) { return h.ui([this]() -> QWidget* { return &owner->openDialog(); }); }
    QPointer<QWidget> prompt(Hands& h) { return h.ui([this]() -> QWidget* { return &owner->passwordPrompt(); }); }
    QPointer<QWidget> editor(Hands& h) { return h.ui([this]() -> QWidget* { return &owner->editor(); }); }
    // A control of a window, by its object name.
    QPointer<QWidget> control(Hands& h, QPointer<QWidget> window, const char* name)
    {
        return h.ui([window, name]() -> QWidget* { return window ? find(*window, name) : nullptr; });
    }
};

} // namespace zarnu::test
