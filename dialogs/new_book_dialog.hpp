#pragma once
#include <QWidget>

#include "core/book_session.hpp"
#include "controls/common_dialog.hpp"
#include "controls/date_time.hpp"
#include "platform/support_files.hpp"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace zarnu {

// The New Phone Book dialog: the book's name, the user name (with the names
// typed before) and an optional password; OK writes the new book's header
// and hands the book to the session.
class NewBookDialog : public QWidget {
    Q_OBJECT
public:
    NewBookDialog(BookSession& session, MessageBox& messages, FileDialogs& fileDialogs, TextStore& store,
                  UserNameHistory& history, Clock clock);
    ~NewBookDialog() override;

signals:
    // Closed by its close box: the window is done.
    void closedByUser();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void loadHistory();
    void nameChosen(int index);
    void createBook();
    void cancel();

    BookSession& session_;
    MessageBox& messages_;
    TextStore& store_;
    UserNameHistory& history_;
    Clock clock_;
    FileDialogs& fileDialogs_;
    QLineEdit* bookName_;
    QComboBox* userName_;
    QLineEdit* password_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    int chosen_ = -1; // the list row the user name was chosen from, -1 when typed
    bool finishingEdit_ = false; // the box's editing ends: what is typed stays typed
};

} // namespace zarnu
