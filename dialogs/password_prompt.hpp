#pragma once
#include <QDialog>
#include <vector>

#include "core/book_session.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace zarnu {

// The password prompt of a book that waits for its password: no title bar,
// three tries at each showing, checked by the session against that book's
// own password.
class PasswordPrompt : public QDialog {
    Q_OBJECT
public:
    PasswordPrompt(BookSession& session, MessageBox& messages);

    // Shows the prompt when a book waits for its password: for a prompt made
    // after the book asked.
    void showIfWaiting();

public slots:
    // Escape does nothing: there is no cancel button.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showForPendingBook();
    void applyState();
    void tryPassword();

    BookSession& session_;
    MessageBox& messages_;
    QLabel* bookLine_;
    QLabel* userLine_;
    QLabel* dateLine_;
    QLabel* timeLine_;
    QLineEdit* password_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
    std::vector<Connection> connections_;
};

} // namespace zarnu
