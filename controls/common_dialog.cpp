#include "controls/common_dialog.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#ifdef _WIN32
#include <windows.h>
#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <cwchar>

#include "platform/wide.hpp"
#endif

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

#ifdef _WIN32
std::string first_folder()
{
    PWSTR path = nullptr;
    std::string out;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &path))) out = utf8_of(path);
    CoTaskMemFree(path);
    return out;
}
#endif

namespace {

#ifdef _WIN32
// On Windows the system's own dialog, asked for directly with the active
// window as its owner, as any Windows program asks for it. Through
// QFileDialog, Qt would keep an unseen modal window of its own beside the
// system's dialog; when the dialog closes the system activates its owner,
// Qt passes that on to the unseen window, which then goes, and no window is
// active: typed keys would go nowhere until a click.
std::optional<std::string> run(bool save, const std::string& filter)
{
    // "Books|*.qdl|All|*.*" is the system's own filter form, with NULs.
    std::wstring filters = wide_of(filter);
    for (wchar_t& c : filters)
        if (c == L'|') c = L'\0';
    filters.append(2, L'\0');
    std::wstring file(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    QWidget* owner = QApplication::activeWindow();
    ofn.hwndOwner = owner ? reinterpret_cast<HWND>(owner->winId()) : nullptr;
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    // The same folder every time: Windows starts there until the user has
    // chosen one, then in the last folder chosen. Without it an installed
    // program's first dialog showed its own folder under Program Files.
    static const std::wstring documents = wide_of(first_folder());
    if (!documents.empty()) ofn.lpstrInitialDir = documents.c_str();
    // No overwrite prompt and no must-exist check; the process's current
    // folder stays where it was. The titles are the system's ("Open", "Save As").
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!chosen) return std::nullopt; // cancelled, or the dialog failed: nothing was chosen
    file.resize(std::wcslen(file.c_str()));
    return utf8_of(file);
}
#else
std::optional<std::string> run(bool save, const std::string& filter)
{
    QFileDialog dialog;
    dialog.setWindowTitle(save ? QStringLiteral("Save As") : QStringLiteral("Open")); // as Windows titles them
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile); // no must-exist check
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(QString::fromStdString(qt_filter(filter)));
    place_modal_above_program(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath().toStdString();
}
#endif

} // namespace

std::optional<std::string> QtFileDialogs::open(const std::string& filter)
{
    return run(false, filter);
}

std::optional<std::string> QtFileDialogs::save(const std::string& filter)
{
    return run(true, filter);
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
