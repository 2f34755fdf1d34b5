#pragma once
// The file dialogs of the windows: choose_file asks for a book or an entry
// file, and gives its full name and its title (the name without folders).
#include <optional>
#include <string>

namespace zarnu {

// What the user answered: a full path, or nothing when cancelled.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // An interface: used through references, never copied or sliced.
    FileDialogs(const FileDialogs&) = delete;
    FileDialogs& operator=(const FileDialogs&) = delete;

protected:
    FileDialogs() = default;

public:
    // `filter` is in the description|pattern form.
    virtual std::optional<std::string> open(const std::string& filter) = 0;
    virtual std::optional<std::string> save(const std::string& filter) = 0;
};

// The platform's file dialogs (the system's own on Windows, QFileDialog
// elsewhere), without an overwrite prompt and without a must-exist check.
class QtFileDialogs : public FileDialogs {
public:
    std::optional<std::string> open(const std::string& filter) override;
    std::optional<std::string> save(const std::string& filter) override;
};

// "Phone Books (.qdl)|*.qdl" to Qt's "Phone Books (.qdl) (*.qdl)".
std::string qt_filter(const std::string& filter);

struct ChosenFile {
    std::string name;  // the full path
    std::string title; // its last part, as the recent list shows it
};

enum class FileDialogKind { Open, Save };

// Nothing when the user cancelled.
std::optional<ChosenFile> choose_file(FileDialogs& dialogs, FileDialogKind kind, const std::string& filter);

#ifdef _WIN32
// Where the system's file dialogs start before the user has chosen a
// folder: the user's Documents.
std::string first_folder();
#endif

} // namespace zarnu
