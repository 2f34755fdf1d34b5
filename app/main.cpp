#include <QApplication>
#include <QIcon>
#include <memory>

#include "app/forms.hpp"
#include "platform/qt/common_dialog.hpp"
#include "platform/qt/message_box.hpp"
#include "shell/registry.hpp"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zarnu"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Zarnu.ico")));
    // Closing the main window ends the program, whatever else is open.
    QApplication::setQuitOnLastWindowClosed(false);

    zarnu::QtMessageBox messages;
    zarnu::QtFileDialogs fileDialogs;
    const std::unique_ptr<zarnu::RegistryBackend> registry = zarnu::make_system_registry();
    zarnu::Services services{messages, fileDialogs, *registry,
                             QCoreApplication::applicationDirPath().toStdString(),
                             [] { QCoreApplication::quit(); }, nullptr};
    zarnu::Forms forms(services);
    forms.start();
    return QApplication::exec();
}
