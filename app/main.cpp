#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "app/services.hpp"
#include "app/window_owner.hpp"
#include "controls/common_dialog.hpp"
#include "controls/message_box.hpp"
#include "shell/registry.hpp"
#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// --version and --help answer before any window system is asked for, so
// that they work on a machine without a display too. Qt's own options
// (-platform, -style) go on to Qt.
std::optional<int> answer_command_line(int argc, char* argv[])
{
    if (argc != 2) return std::nullopt;
    const std::string_view arg = argv[1];
    if (arg != "--version" && arg != "--help") return std::nullopt;
#ifdef _WIN32
    // A Windows program has no console of its own: it writes to the one it
    // was started from, if any.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) (void)std::freopen("CONOUT$", "w", stdout);
#endif
    if (arg == "--version")
        std::printf("Zarnu %s\n", ZARNU_VERSION);
    else
        std::printf("Usage: Zarnu [--help | --version]\n\n"
                    "Zarnu, the phone book editor, opens its main window; books are opened from its\n"
                    "File menu. zarnu-book reads, exports, imports and syncs books on the command line.\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything of a book is in memory: no core file of it, and no
    // other process of the user reads this one's memory.
    zarnu::harden_process();
    if (const auto code = answer_command_line(argc, argv)) return *code;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarnu"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Zarnu.ico")));
    // Closing the main window ends the program, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);

    zarnu::QtMessageBox messages;
    zarnu::QtFileDialogs fileDialogs;
    const std::unique_ptr<zarnu::RegistryBackend> registry = zarnu::make_system_registry();
    const std::string programFolder = zarnu::native_folder(QCoreApplication::applicationDirPath().toStdString());
    const zarnu::SupportFolder support = zarnu::support_folder(programFolder);
    if (support.folder.empty())
        std::fprintf(stderr, "Zarnu: %s; user names, recent books and the first-run marker are not kept\n",
                     support.problem.c_str());
    zarnu::Services services{messages, fileDialogs, *registry, programFolder, zarnu::end_program, nullptr,
                             support.folder, !support.folder.empty()};
    zarnu::WindowOwner owner(services);
    owner.start();
    // For the package test: start, settle, end, so that what a start leaves
    // behind can be checked.
    if (qEnvironmentVariableIsSet("ZARNU_EXIT_AFTER_START"))
        QTimer::singleShot(0, &app, [] { zarnu::end_program(); });
    return QApplication::exec();
}
