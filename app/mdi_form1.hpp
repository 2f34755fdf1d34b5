#pragma once
#include <QMainWindow>
#include <string>
#include <vector>

class QAction;
class QMdiArea;
class QMenu;

namespace zarnu {

class Forms;

// The main window: an MDI parent with the File and Edit menus.
class MDIForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit MDIForm1(Forms& forms);

    // The load step: the first-run check.
    void Load();

    // Opens the book named in the Open dialog's File Path box.
    void Openi();
    // Loads the entries of the book Openi read and shows the editor.
    void OK();
    // Opens the book the New Phone Book dialog has just written.
    bool NewOpen();
    // Writes the book on show to BookPath; false when nothing was written.
    bool save_Click();

    // Drops what Openi kept of a book waiting for its password.
    void dropPendingBook() { pending_.clear(); }
    bool hasPendingBook() const { return !pending_.empty(); }

    // New Phone Book, the command of the `new` menu.
    void new_Click();
    void open_Click();
    void close_Click();

    // The book menus.
    void setBookMenus(bool on);
    void setEditMenuVisible(bool visible);

    QMdiArea* mdiArea() const { return mdiArea_; }
    QMenu* fileMenu() const { return file_; }
    QMenu* editMenu() const { return edit_; }
    QAction* newAction() const { return new_; }
    QAction* openAction() const { return open_; }
    QAction* saveAction() const { return save_; }
    QAction* closeAction() const { return close_; }
    QAction* entAction() const { return ent_; }
    QAction* remAction() const { return rem_; }
    bool editMenuVisible() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cannotOpen(const std::string& path, const std::string& why);
    bool readBookInto(const std::string& path, std::vector<std::string>& elements);

    Forms& forms_;
    QMdiArea* mdiArea_;
    QMenu* file_;
    QMenu* edit_;
    QAction* new_;
    QAction* open_;
    QAction* save_;
    QAction* close_;
    QAction* ent_;
    QAction* rem_;
    // The elements of the book Openi read, kept for OK: the split service's
    // list may be used by other windows while a password is awaited.
    std::vector<std::string> pending_;
};

} // namespace zarnu
