#pragma once
#include <QWidget>

#include "platform/qt/common_dialog.hpp"
#include "platform/rich_text_box.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zarnu {

class Forms;

// The New Phone Book dialog. It also carries the scratch holder through
// which the support files are read and written.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(Forms& forms);

    // The load step: the user-name history into Combo1.
    void Load();
    void Combo1_Click(int index);
    void Command1_Click(); // OK
    void Command2_Click(); // Cancel

    // Public operations on the scratch holder.
    bool Encrypt();
    bool Decrypt(); // an empty text is no failure and shows nothing

    // Whether the user-name box holds a name chosen from its list.
    int chosenIndex() const { return chosen_; }

    RichTextBox Text1;
    CommonDialog Com1;
    QLineEdit* Text2;
    QComboBox* Combo1;
    QLineEdit* Text3;
    QPushButton* Command1;
    QPushButton* Command2;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addToHistory(const std::string& name);
    Forms& forms_;
    int chosen_ = -1;
};

} // namespace zarnu
