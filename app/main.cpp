#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "app/services.hpp"
#include "app/window_owner.hpp"
#include "controls/common_dialog.hpp"
#include "controls/message_box.hpp"
#include "shell/registry.hpp"

int main(int argc, char* argv[])
{
    // Before anything of a book is in memory: no core file of it, and no
    // other process of the user reads this one's memory.
    zarnu::harden_process();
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
    // behind can be checked. The program reads no command line.
    if (qEnvironmentVariableIsSet("ZARNU_EXIT_AFTER_START"))
        QTimer::singleShot(0, &app, [] { zarnu::end_program(); });
    return QApplication::exec();
}
