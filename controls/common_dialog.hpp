#pragma once
// The file dialogs of the windows: set CancelError and Filter, call ShowOpen
// or ShowSave, read FileName and FileTitle.
#include <optional>
#include <stdexcept>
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

// QFileDialog, without an overwrite prompt and without a must-exist check.
class QtFileDialogs : public FileDialogs {
public:
    std::optional<std::string> open(const std::string& filter) override;
    std::optional<std::string> save(const std::string& filter) override;
};

// "Phone Books (.qdl)|*.qdl" to Qt's "Phone Books (.qdl) (*.qdl)".
std::string qt_filter(const std::string& filter);

class DialogCancelled : public std::runtime_error {
public:
    DialogCancelled() : std::runtime_error("Cancel was selected.") {}
};

class CommonDialog {
public:
    explicit CommonDialog(FileDialogs& dialogs) : dialogs_(dialogs) {}

    bool CancelError = false;
    std::string Filter;

    // Throw DialogCancelled on cancel when CancelError is set; otherwise a
    // cancel leaves FileName empty.
    void ShowOpen();
    void ShowSave();

    enum class Kind { Open, Save };
    // Every use of the dialogs: CancelError on, the filter, then the dialog.
    // False when the user cancelled.
    bool Choose(Kind kind, const std::string& filter);

    const std::string& FileName() const { return fileName_; }
    const std::string& FileTitle() const { return fileTitle_; }

private:
    void take(const std::optional<std::string>& answer);
    FileDialogs& dialogs_;
    std::string fileName_;
    std::string fileTitle_;
};

} // namespace zarnu
