#pragma once
#include <QGroupBox>
#include <QMdiSubWindow>
#include <array>
#include <memory>
#include <vector>

#include "core/book_session.hpp"
#include "controls/common_dialog.hpp"
#include "controls/list_box.hpp"

class QLineEdit;
class QPushButton;

namespace zarnu {

// A frame whose own area is clickable: a press that no child takes (the
// frame itself, or a disabled field) is the frame's click.
class ClickableFrame : public QGroupBox {
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
signals:
    // A left press on the frame's own area (or a disabled control in it),
    // in the frame's coordinates.
    void areaClicked(QPoint at);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The book editor: the name list, the ten fields and the five buttons. It
// shows the session's book and mode and hands every command to the session,
// except the entry files, which only touch its own fields.
class BookEditor : public QMdiSubWindow {
    Q_OBJECT
public:
    BookEditor(BookSession& session, MessageBox& messages, FileDialogs& fileDialogs, TextStore& store,
               FieldSplitter& splitter);
    ~BookEditor() override;

    // Takes the session's state, once the window has its place in the main
    // window; from then on it follows the session by itself.
    void refresh();

signals:
    // Closed by its close box after the book was closed: the window is done.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addOrReplaceEntry();
    void saveAsEntry();
    void openEntry();
    void showFileInformation();

    void applyState();
    void followTable(TableChange change);
    void showEntry(int row);
    void frameClicked(QPoint at);
    void clearFields();
    Entry typedEntry() const;

    BookSession& session_;
    MessageBox& messages_;
    TextStore& store_;
    FieldSplitter& splitter_;
    FileDialogs& fileDialogs_;
    QWidget* content_;
    std::unique_ptr<ListBox> names_;
    ClickableFrame* frame_;
    std::array<QLineEdit*, kEntryFields> fields_{};
    QPushButton* addButton_;
    QPushButton* saveEntryButton_;
    QPushButton* openEntryButton_;
    QPushButton* infoButton_;
    QPushButton* closeButton_;
    std::vector<Connection> connections_;
};

} // namespace zarnu
