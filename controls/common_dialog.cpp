#include "controls/common_dialog.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "controls/window_behaviour.hpp"

namespace zarnu {

std::string qt_filter(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(u';', u' ') + QLatin1Char(')');
    return out.join(QStringLiteral(";;")).toStdString();
}

namespace {

std::optional<std::string> run(QFileDialog::AcceptMode mode, const std::string& filter)
{
    QFileDialog dialog;
    // The titles such a dialog has on Windows, where Qt leaves them empty.
    dialog.setWindowTitle(mode == QFileDialog::AcceptOpen ? QStringLiteral("Open") : QStringLiteral("Save As"));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::AnyFile); // no must-exist check
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(QString::fromStdString(qt_filter(filter)));
    place_modal_above_program(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // As the system writes paths (backslashes on Windows), for the path box,
    // the recent list and the messages.
    return QDir::toNativeSeparators(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath()).toStdString();
}

} // namespace

std::optional<std::string> QtFileDialogs::open(const std::string& filter)
{
    return run(QFileDialog::AcceptOpen, filter);
}

std::optional<std::string> QtFileDialogs::save(const std::string& filter)
{
    return run(QFileDialog::AcceptSave, filter);
}

std::optional<ChosenFile> choose_file(FileDialogs& dialogs, FileDialogKind kind, const std::string& filter)
{
    const auto answer = kind == FileDialogKind::Open ? dialogs.open(filter) : dialogs.save(filter);
    if (!answer) return std::nullopt;
#ifdef _WIN32
    const auto slash = answer->find_last_of("\\/");
#else
    const auto slash = answer->find_last_of('/');
#endif
    return ChosenFile{*answer, slash == std::string::npos ? *answer : answer->substr(slash + 1)};
}

} // namespace zarnu
