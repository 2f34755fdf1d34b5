#pragma once
#include <QTabWidget>
#include <QWidget>
#include <QRect>
#include <memory>
#include <utility>
#include <vector>

#include "core/book_session.hpp"
#include "controls/common_dialog.hpp"
#include "controls/list_box.hpp"
#include "platform/support_files.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zarnu {

// The Open dialog's tab control: two captioned tabs whose heights the dialog
// sets by tab.
class TabControl : public QTabWidget {
    Q_OBJECT
public:
    using QTabWidget::QTabWidget;
    // Where a control positioned in twips within the tab control lands on
    // its page.
    QPoint pageOffset() const;
};

// The Open dialog: a path typed or browsed for on one tab, the books browsed
// before on the other. Opening is the session's.
class OpenDialog : public QWidget {
    Q_OBJECT
public:
    OpenDialog(BookSession& session, FileDialogs& fileDialogs, RecentBooks& recent);
    ~OpenDialog() override;

    // The outer window height in pixels, title bar and borders included.
    int outerHeight() const;

signals:
    // Closed by its close box: the window is done.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadRecent();
    void applyTabSizes();
    // The controls where the form puts them within the tab control, below
    // the tabs as this style draws them.
    void placeOnPages();
    int wantedHeight() const; // of the client area, for the tab on show
    void openTypedPath();
    void browse();
    void clearRecent();
    void openRecent();
    void recentDoubleClicked();
    void sharedAccessKey();

    BookSession& session_;
    RecentBooks& recent_;
    FileDialogs& fileDialogs_;
    TabControl* tabs_;
    QLineEdit* path_;
    QPushButton* browseButton_;
    std::unique_ptr<ListBox> recentNames_;
    std::vector<std::pair<QWidget*, QRect>> placed_; // each control and its twips within the tab control
    std::vector<RecentBook> recentBooks_;
};

} // namespace zarnu
