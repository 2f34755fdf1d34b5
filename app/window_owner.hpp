#pragma once
// The one owner of the program's windows and of the session they share.
// Each window is created at its first use; a window closed by its own close
// box is discarded here, and the next use creates it afresh.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/services.hpp"
#include "contacts/set_books_store.hpp"
#include "core/book_session.hpp"
#include "core/split.hpp"
#include "platform/rtf_text_store.hpp"
#include "platform/support_files.hpp"

namespace zarnu {

class MainWindow;
class BookEditor;
class NewBookDialog;
class PasswordPrompt;
class OpenDialog;

class WindowOwner {
public:
    explicit WindowOwner(Services& services);
    ~WindowOwner();
    WindowOwner(const WindowOwner&) = delete;
    WindowOwner& operator=(const WindowOwner&) = delete;

    // The start: the New Phone Book dialog is made (hidden) and reads the
    // user-name history, the file types are registered on a first run, and
    // the main window shows maximised.
    void start();

    MainWindow& mainWindow();
    BookEditor& editor();
    NewBookDialog& newBookDialog();
    PasswordPrompt& passwordPrompt();
    OpenDialog& openDialog();

    // Activates the window that takes input while the main window is
    // disabled: the password prompt, else New Phone Book.
    void activateInputWindow();

    // Whether a window exists now, without creating it.
    bool hasEditor() const { return !editor_.isNull(); }
    bool hasNewBookDialog() const { return !newBookDialog_.isNull(); }
    bool hasOpenDialog() const { return !openDialog_.isNull(); }
    bool hasPasswordPrompt() const { return !prompt_.isNull(); }

    BookSession& session() { return session_; }
    RtfTextStore& store() { return store_; }
    Services& services() { return services_; }

private:
    void followSession();
    void keepAboveMainWindow(QWidget* dialog);
    template <typename Window>
    void discardWhenClosed(QPointer<Window>& slot, Window* window);

    Services& services_;
    RtfTextStore store_;
    RtfTextStore supportStore_; // the user names and the recent list
    FieldSplitter splitter_;
    contacts::StoredSetBooks setBooks_; // a book of a set is saved with the set's other books
    BookSession session_;
    UserNameHistory history_;
    RecentBooks recent_;
    QPointer<MainWindow> main_;
    QPointer<BookEditor> editor_;
    QPointer<NewBookDialog> newBookDialog_;
    QPointer<PasswordPrompt> prompt_;
    QPointer<OpenDialog> openDialog_;
    std::vector<Connection> connections_;
    std::unique_ptr<QObject> unusedAccessKeys_; // Alt+letter beeps in every window of the program
};

} // namespace zarnu
