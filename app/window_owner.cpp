#include "app/window_owner.hpp"

#include <cstdio>
#include <filesystem>

#include <QCoreApplication>
#include <QMdiArea>
#include <QWindow>

#include "app/main_window.hpp"
#include "controls/accessible.hpp"
#include "controls/twips.hpp"
#include "controls/window_behaviour.hpp"
#include "dialogs/new_book_dialog.hpp"
#include "dialogs/open_dialog.hpp"
#include "dialogs/password_prompt.hpp"
#include "editor/book_editor.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/utf8_path.hpp"
#include "shell/file_type.hpp"

// The icon lives in a static library's resources, which the linker would
// drop unless something refers to them.
static void initResources() { Q_INIT_RESOURCE(zarnu); }

namespace zarnu {

void end_program()
{
    QCoreApplication::exit(0);
}

namespace {

// The sync status beside a set's first book, which a save that moves
// entries between the set's books tells first.
contacts::StoredSetBooks::PlainFiles status_files()
{
    return {[](const std::string& path) -> std::optional<std::string> {
                std::error_code ec;
                if (!std::filesystem::exists(fs_path(path), ec)) return std::nullopt;
                return read_regular_file(path, std::size_t{256} * 1024 * 1024);
            },
            [](const std::string& path, const std::string& text) {
                write_file_atomically(path, text, default_write_sink(), Readers::OwnerOnly);
            }};
}

} // namespace

WindowOwner::WindowOwner(Services& services)
    : services_(services), store_(FileKinds::RegularOnly),
      supportStore_(FileKinds::RegularOnly, Saves::OwnFilesOnly), splitter_(services.messages),
      setBooks_(store_, status_files()), session_(store_, services.messages, splitter_, &setBooks_),
      history_(supportStore_, splitter_, program_file(services.supportFiles(), "na.qds")),
      recent_(supportStore_, splitter_, services.messages, program_file(services.supportFiles(), "rec.qds"))
{
    initResources();
    unusedAccessKeys_ = refuse_unused_access_keys();
    install_accessible_interfaces();
    use_system_ui_fonts();
    // The editor and the prompt come when the session first needs them on
    // screen; once made they follow the session themselves.
    connections_.push_back(session_.stateChanged.connect([this] { followSession(); }));
    connections_.push_back(session_.passwordRequested.connect([this] {
        if (!prompt_) passwordPrompt(); // a new prompt shows itself for the waiting book
    }));
}

WindowOwner::~WindowOwner()
{
    connections_.clear();
    // Top-level windows have no parent; the editor goes with the main window.
    delete newBookDialog_.data();
    delete prompt_.data();
    delete openDialog_.data();
    delete main_.data();
}

// A window closed by its close box is done: the next use makes a new one.
template <typename Window>
void WindowOwner::discardWhenClosed(QPointer<Window>& slot, Window* window)
{
    QObject::connect(window, &Window::closedByUser, window, [&slot, window] {
        if (slot == window) slot = nullptr;
        window->deleteLater();
    });
}

void WindowOwner::keepAboveMainWindow(QWidget* dialog)
{
    // The dialogs have no Qt parent, so that disabling the main window does
    // not disable them; the window system is still told whose they are, so
    // that a click on the main window never buries them.
    MainWindow& main = mainWindow();
    main.winId();
    dialog->winId();
    if (dialog->windowHandle() && main.windowHandle())
        dialog->windowHandle()->setTransientParent(main.windowHandle());
}

void WindowOwner::activateInputWindow()
{
    QWidget* input = nullptr;
    if (prompt_ && prompt_->isVisible()) input = prompt_;
    else if (newBookDialog_ && newBookDialog_->isVisible()) input = newBookDialog_;
    if (!input) return;
    input->raise();
    input->activateWindow();
}

void WindowOwner::followSession()
{
    if (session_.editorShown() && !editor_) editor();
}

void WindowOwner::start()
{
    newBookDialog();
    // Without support files the one line main() printed says the marker is
    // not kept; a registration that fails for the same reason says no more.
    if (!register_on_first_run(services_.registry, services_.programFolder, services_.supportFiles()) &&
        services_.keepsSupportFiles)
        std::fprintf(stderr, "Zarnu: the file types could not be registered; the next start tries again\n");
    mainWindow().showMaximized();
}

MainWindow& WindowOwner::mainWindow()
{
    if (!main_) main_ = new MainWindow(*this);
    return *main_;
}

BookEditor& WindowOwner::editor()
{
    if (!editor_) {
        MainWindow& main = mainWindow();
        auto* editor = new BookEditor(session_, services_.messages, services_.fileDialogs, store_, splitter_);
        editor_ = editor;
        main.mdiArea()->addSubWindow(editor);
        editor->hide();
        editor->refresh();
        discardWhenClosed(editor_, editor);
    }
    return *editor_;
}

NewBookDialog& WindowOwner::newBookDialog()
{
    if (!newBookDialog_) {
        auto* dialog = new NewBookDialog(session_, services_.messages, services_.fileDialogs, store_, history_,
                                         services_.now);
        newBookDialog_ = dialog;
        keepAboveMainWindow(dialog);
        discardWhenClosed(newBookDialog_, dialog);
    }
    return *newBookDialog_;
}

PasswordPrompt& WindowOwner::passwordPrompt()
{
    if (!prompt_) {
        auto* prompt = new PasswordPrompt(session_, services_.messages);
        prompt_ = prompt;
        keepAboveMainWindow(prompt);
        prompt->showIfWaiting(); // made for a book that waits: it shows itself
    }
    return *prompt_;
}

OpenDialog& WindowOwner::openDialog()
{
    if (!openDialog_) {
        auto* dialog = new OpenDialog(session_, services_.fileDialogs, recent_);
        openDialog_ = dialog;
        keepAboveMainWindow(dialog);
        discardWhenClosed(openDialog_, dialog);
    }
    return *openDialog_;
}

} // namespace zarnu
