#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zarnu {

class Forms;
struct CurrentBookState;

// The password prompt: no title bar, three tries at each showing.
class Form3 : public QDialog {
    Q_OBJECT
public:
    explicit Form3(Forms& forms);

    // Openi's step: empty box, shown, the four lines, a fresh count.
    void showForBook(const CurrentBookState& book);

    void Command1_Click(); // OK
    void Command2_Click(); // Cancel

    int WrongPasswordCount = 0;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLineEdit* Text1;
    QPushButton* Command1;
    QPushButton* Command2;

public slots:
    // Escape does nothing: there is no cancel button.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Forms& forms_;
};

} // namespace zarnu
