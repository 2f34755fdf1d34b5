#pragma once
#include <QMainWindow>
#include <vector>

#include "core/signal.hpp"

class QAction;
class QMdiArea;
class QMenu;

namespace zarnu {

class WindowOwner;

// The main window: an MDI parent with the File and Edit menus. Its menus
// follow the session's state; its commands go to the session or open the
// dialogs.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(WindowOwner& owner);
    ~MainWindow() override;

    QMdiArea* mdiArea() const { return mdiArea_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void newBook();
    void openDialog();
    void applyState();
    void scrollTo(QWidget* control);

    WindowOwner& owner_;
    QMdiArea* mdiArea_;
    QMenu* editMenu_;
    QAction* saveAction_;
    QAction* closeAction_;
    std::vector<Connection> connections_;
    // The application's focus changes, followed until this window goes (its
    // children's going moves the focus while it is no longer a MainWindow).
    QMetaObject::Connection focusFollow_;
};

} // namespace zarnu
