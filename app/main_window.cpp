#include "app/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QScrollBar>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMenuBar>

#include <algorithm>

#include "app/window_owner.hpp"
#include "dialogs/new_book_dialog.hpp"
#include "dialogs/open_dialog.hpp"
#include "controls/twips.hpp"

namespace zarnu {

MainWindow::MainWindow(WindowOwner& owner) : owner_(owner)
{
    setObjectName(QStringLiteral("MDIForm1"));
    setWindowTitle(QStringLiteral("Zarnu  -  Version1.0"));
    setWindowIcon(QIcon(QStringLiteral(":/Zarnu.ico")));

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setBackground(palette().brush(QPalette::Dark)); // the application workspace colour
    // As an MDI parent does, the workspace scrolls to a child that does not fit.
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdiArea_);
    resize(twips(4680), twips(3195) + menuBar()->sizeHint().height());

    auto action = [](QMenu* menu, const char* name, const char* caption) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName(QStringLiteral("file"));
    QAction* newAction = action(fileMenu, "new", "&New Phone Book");
    QAction* openAction = action(fileMenu, "open", "&Open Phone Book");
    saveAction_ = action(fileMenu, "save", "&Save Phone Book");
    closeAction_ = action(fileMenu, "close", "&Close Phone Book");
    editMenu_ = menuBar()->addMenu(QStringLiteral("&Edit"));
    editMenu_->setObjectName(QStringLiteral("edit"));
    QAction* editAction = action(editMenu_, "ent", "&Edit Entry");
    QAction* removeAction = action(editMenu_, "rem", "&Remove Entry");

    BookSession& session = owner_.session();
    connect(newAction, &QAction::triggered, this, &MainWindow::newBook);
    connect(openAction, &QAction::triggered, this, &MainWindow::openDialog);
    connect(saveAction_, &QAction::triggered, this, [&session] { session.saveBook(); });
    connect(closeAction_, &QAction::triggered, this, [&session] { session.closeBook(); });
    connect(editAction, &QAction::triggered, this, [&session] { session.editEntry(); });
    connect(removeAction, &QAction::triggered, this, [&session] { session.removeEntry(); });

    connections_.push_back(session.stateChanged.connect([this] { applyState(); }));
    // As an MDI parent does, the workspace scrolls to the control the focus
    // goes to (by Tab, or an access key), so that what is typed is seen.
    focusFollow_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { scrollTo(now); });
    applyState();
}

MainWindow::~MainWindow() { disconnect(focusFollow_); }

void MainWindow::scrollTo(QWidget* control)
{
    QWidget* viewport = mdiArea_->viewport();
    if (!control || !viewport->isAncestorOf(control)) return;
    const QRect at(control->mapTo(viewport, QPoint()), control->size());
    const QRect shown = viewport->rect();
    // The least move that shows it, its near edge first when it is larger.
    const auto shift = [](int near, int far, int shownNear, int shownFar) {
        if (near < shownNear) return near - shownNear;
        if (far > shownFar) return std::min(far - shownFar, near - shownNear);
        return 0;
    };
    QScrollBar* across = mdiArea_->horizontalScrollBar();
    QScrollBar* down = mdiArea_->verticalScrollBar();
    across->setValue(across->value() + shift(at.left(), at.right(), shown.left(), shown.right()));
    down->setValue(down->value() + shift(at.top(), at.bottom(), shown.top(), shown.bottom()));
}

void MainWindow::applyState()
{
    const ScreenState s = owner_.session().screen();
    saveAction_->setEnabled(s.saveEnabled);
    closeAction_->setEnabled(s.closeEnabled);
    editMenu_->menuAction()->setVisible(s.editMenuVisible);
    setEnabled(s.mainEnabled);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // A click on the disabled main window makes the window manager give it
    // the focus, where no key can go: it goes back to the window that takes
    // input while this one waits (the prompt, or New Phone Book).
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !isEnabled())
        owner_.activateInputWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Unsaved changes are asked about first (Cancel keeps the program
    // running); then the program ends at once, with no closing steps of the
    // other windows.
    if (!owner_.session().mayQuit()) {
        event->ignore();
        return;
    }
    event->accept();
    if (owner_.services().quit) owner_.services().quit();
}

void MainWindow::newBook()
{
    if (!owner_.session().beginNewBook()) return; // its save failed: keep the book
    NewBookDialog& dialog = owner_.newBookDialog();
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void MainWindow::openDialog()
{
    OpenDialog& dialog = owner_.openDialog();
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

} // namespace zarnu
